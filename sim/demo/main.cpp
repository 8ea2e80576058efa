// varnok64-demo-bank: a stand-in for the bank's Web ATM server.
//
//   varnok64-demo-bank --key-material FILE [--port N] [--web DIR]
//
// At start it makes a fresh server key pair and a fresh client key pair and
// writes the client's key-material file (mode 0600) whose allow list names the
// demo page's address; the host is then started with
// VARNOK64_KEY_MATERIAL=FILE. Nothing of it is kept after the demo. It
// serves, on 127.0.0.1 only:
//   GET  /                     the sample Web ATM page (web/demo/index.html)
//   GET  /varnok64.js, /demo/* the page library and the page's script
//   POST /api/session/rn1      {} -> {session, rn1, rn1Len, sig, sigLen}
//   POST /api/session/rn2      {session, encryptRN2, encryptHashRN2, digest}
//                              -> {encSessionKey, sessionKeyHash}
//   POST /api/session/message  {session, cipher} -> {clear, reply}: the bank
//                              deciphers the page's text and answers with its
//                              own, enciphered under the session key.

#include <openssl/evp.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <cstdio>
#include <map>
#include <memory>

#include "bank_side.h"

namespace {

using varnok64::SecureBytes;
using varnok64::bank::BankSide;

// Cap on live sessions: when an RN1 request arrives with this many held, the oldest is dropped
// first, so the table never holds more than 64.
constexpr std::size_t kMaxSessions = 64;

// State shared by every route handler through a reference capture. Each id in `sessions` is also
// in `order` exactly once, in creation order, so eviction can find the oldest.
struct Demo {
  varnok64::bank::PkeyPtr serverKey;
  varnok64::bank::PkeyPtr clientKey;
  std::map<QString, std::unique_ptr<BankSide>> sessions;
  std::vector<QString> order;  // oldest first
};

// Wraps a JSON object as a response; the status defaults to 200.
QHttpServerResponse Json(const QJsonObject& obj,
                         QHttpServerResponse::StatusCode status = QHttpServerResponse::StatusCode::Ok) {
  return QHttpServerResponse(obj, status);
}

// Every refusal goes out as 400 with the body {"error": text}, so the page meets one shape for all
// failures.
QHttpServerResponse Error(const QString& text) {
  return Json(QJsonObject{{QStringLiteral("error"), text}}, QHttpServerResponse::StatusCode::BadRequest);
}

// A body over 64 KiB, invalid JSON, or a JSON array or scalar all give nullopt. The handlers
// report that the same way as an unknown session.
std::optional<QJsonObject> Body(const QHttpServerRequest& req) {
  if (req.body().size() > 64 * 1024) return std::nullopt;
  QJsonDocument doc = QJsonDocument::fromJson(req.body());
  if (!doc.isObject()) return std::nullopt;
  return doc.object();
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The session cipher as the control applies it: triple DES in CBC mode with a
// zero IV and PKCS #5 padding; an 8-byte key is used three times, 16 bytes as
// two-key and 24 bytes as three-key triple DES.
std::optional<varnok64::Bytes> SessionCipher(const SecureBytes& key, const varnok64::Bytes& in,
                                             bool encipher) {
  // Only a 16-byte key selects two-key EDE. 8 and 24 bytes get three-key EDE3, and any other
  // length is refused just below.
  const EVP_CIPHER* alg = key.size() == 16 ? EVP_des_ede_cbc() : EVP_des_ede3_cbc();
  SecureBytes k = key;
  // An 8-byte key K becomes K|K|K, for which three-key EDE works out to single DES under K.
  if (key.size() == 8) {
    k = SecureBytes(24);
    for (std::size_t i = 0; i < 24; ++i) k[i] = key[i % 8];
  } else if (key.size() != 16 && key.size() != 24) {
    return std::nullopt;
  }
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      &EVP_CIPHER_CTX_free);
  // The page must use the same zero IV, or the first block of every message deciphers wrongly.
  const unsigned char iv[8] = {};
  if (EVP_CipherInit_ex(ctx.get(), alg, nullptr, k.data(), iv, encipher ? 1 : 0) != 1) return std::nullopt;
  // PKCS #5 padding adds at most one 8-byte block when enciphering, so 16 spare bytes are enough.
  // For example, 13 bytes in give 16 out, and deciphering only shrinks.
  varnok64::Bytes out(in.size() + 16);
  int l1 = 0, l2 = 0;
  // Final fails when deciphered padding does not check out or the input is not a whole number of
  // blocks. The message route reports that as not deciphering.
  if (EVP_CipherUpdate(ctx.get(), out.data(), &l1, in.data(), static_cast<int>(in.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), out.data() + l1, &l2) != 1) {
    return std::nullopt;
  }
  // Trims to what OpenSSL wrote: enciphering 20 bytes gives l1 = 16 and l2 = 8, so 24 bytes.
  out.resize(static_cast<std::size_t>(l1 + l2));
  return out;
}

// Returns a non-owning pointer into the map, valid only until a later RN1 request evicts that
// session. A missing or non-string "session" reads as an empty string, which no UUID key matches.
BankSide* FindSession(Demo& demo, const QJsonObject& body) {
  auto it = demo.sessions.find(body.value(QStringLiteral("session")).toString());
  return it == demo.sessions.end() ? nullptr : it->second.get();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = QCoreApplication::arguments().mid(1);
  QString keyMaterial;
  QString web = QStringLiteral(VARNOK64_WEB_DIR);
  quint16 port = 8080;
  // Flags are taken two at a time. An unknown flag clears keyMaterial so the usage check fails,
  // and a trailing lone flag is caught by the odd-count test.
  for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == QLatin1String("--key-material")) {
      keyMaterial = args[i + 1];
    } else if (args[i] == QLatin1String("--port")) {
      // A non-numeric value gives 0. The page address below uses the port that listen reports, not
      // this value.
      port = static_cast<quint16>(args[i + 1].toUInt());
    } else if (args[i] == QLatin1String("--web")) {
      web = args[i + 1];
    } else {
      keyMaterial.clear();
      break;
    }
  }
  if (keyMaterial.isEmpty() || args.size() % 2 != 0) {
    std::fputs("usage: varnok64-demo-bank --key-material FILE [--port N] [--web DIR]\n", stderr);
    return 2;
  }

  QHttpServer server;
  // listen returns the port actually bound, or 0 on failure. Binding to LocalHost keeps the server
  // off every other interface.
  quint16 bound = server.listen(QHostAddress::LocalHost, port);
  if (bound == 0) {
    std::fprintf(stderr, "varnok64-demo-bank: cannot listen on 127.0.0.1:%u\n", unsigned{port});
    return 1;
  }
  // Built from the bound port, this address goes into the key material's allow list.
  const QString page = QStringLiteral("http://127.0.0.1:%1/").arg(bound);

  Demo demo;
  // Both key pairs are new at each start, so the key material written next matches only this run
  // of the server.
  demo.serverKey = varnok64::bank::GenerateRsaKey(1024);
  demo.clientKey = varnok64::bank::GenerateRsaKey(1024);
  std::string error;
  // If key generation failed, the check stops before writing and error stays empty. Otherwise
  // error holds the writer's message.
  if (!demo.serverKey || !demo.clientKey ||
      !varnok64::bank::WriteClientKeyMaterial(keyMaterial.toStdString(), demo.clientKey, demo.serverKey,
                                              {page.toStdString()}, error)) {
    std::fprintf(stderr, "varnok64-demo-bank: cannot write the key material: %s\n", error.c_str());
    return 1;
  }

  const QDir root(web);
  // Captures root by value and answers 404 when the path is missing or is not a regular file, such
  // as a folder.
  auto file = [root](const QString& rel) {
    QString path = root.filePath(rel);
    if (!QFileInfo(path).isFile()) return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound);
    return QHttpServerResponse::fromFile(path);
  };
  server.route(QStringLiteral("/"), [file] { return file(QStringLiteral("demo/index.html")); });
  server.route(QStringLiteral("/varnok64.js"), [file] { return file(QStringLiteral("varnok64.js")); });
  // A name with no slash and no leading dot (which also rules out "..") keeps the path one level
  // inside demo/.
  server.route(QStringLiteral("/demo/<arg>"), [file](const QString& name) {
    // Only plain file names of the demo folder.
    if (name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.'))) {
      return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound);
    }
    return file(QStringLiteral("demo/") + name);
  });

  // Handshake step one: each call makes a new BankSide holding both keys, under a fresh UUID
  // session id.
  server.route(QStringLiteral("/api/session/rn1"), QHttpServerRequest::Method::Post, [&demo] {
    auto bank = std::make_unique<BankSide>(demo.serverKey, demo.clientKey);
    auto rn1 = bank->MakeRN1();
    if (!rn1) return Error(QStringLiteral("cannot make RN1"));
    QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Evicts before inserting; order.front() is the oldest id.
    if (demo.order.size() >= kMaxSessions) {
      demo.sessions.erase(demo.order.front());
      demo.order.erase(demo.order.begin());
    }
    demo.sessions[id] = std::move(bank);
    demo.order.push_back(id);
    // The Len fields are half the text length, the byte count of hex text: 256 characters give
    // 128.
    return Json(QJsonObject{{QStringLiteral("session"), id},
                            {QStringLiteral("rn1"), Q(rn1->encryptedRN1)},
                            {QStringLiteral("rn1Len"), static_cast<int>(rn1->encryptedRN1.size() / 2)},
                            {QStringLiteral("sig"), Q(rn1->signature)},
                            {QStringLiteral("sigLen"), static_cast<int>(rn1->signature.size() / 2)}});
  });

  server.route(QStringLiteral("/api/session/rn2"), QHttpServerRequest::Method::Post,
               [&demo](const QHttpServerRequest& req) {
                 // Every body problem collapses into "unknown session".
                 auto body = Body(req);
                 BankSide* bank = body ? FindSession(demo, *body) : nullptr;
                 if (bank == nullptr) return Error(QStringLiteral("unknown session"));
                 // A missing field reads as an empty string and is passed to AcceptRN2 as such.
                 auto text = [&](const char* key) {
                   return body->value(QLatin1String(key)).toString().toStdString();
                 };
                 // RN2 must verify before any key is issued. A failure leaves the session in the
                 // table, so the same id can try again.
                 if (!bank->AcceptRN2(text("encryptRN2"), text("encryptHashRN2"), text("digest"))) {
                   return Error(QStringLiteral("RN2 does not verify"));
                 }
                 // A 16-byte key, which SessionCipher runs as two-key triple DES.
                 auto key = bank->IssueSessionKey(16);
                 if (!key) return Error(QStringLiteral("cannot issue a session key"));
                 return Json(QJsonObject{{QStringLiteral("encSessionKey"), Q(key->encryptedKey)},
                                         {QStringLiteral("sessionKeyHash"), Q(key->keyHash)}});
               });

  server.route(
      QStringLiteral("/api/session/message"), QHttpServerRequest::Method::Post,
      [&demo](const QHttpServerRequest& req) {
        auto body = Body(req);
        BankSide* bank = body ? FindSession(demo, *body) : nullptr;
        // Refused while the session holds no session key, so messages flow only once one is in
        // place.
        if (bank == nullptr || bank->sessionKey().empty()) return Error(QStringLiteral("no session key"));
        auto cipher = varnok64::bank::FromHex(body->value(QStringLiteral("cipher")).toString().toStdString());
        // FromHex gives no value for text that is not hexadecimal.
        if (!cipher) return Error(QStringLiteral("cipher must be hexadecimal"));
        auto clear = SessionCipher(bank->sessionKey(), *cipher, false);
        if (!clear) return Error(QStringLiteral("cipher does not decipher under the session key"));
        // Counts deciphered bytes: a 24-byte cipher ending in 5 pad bytes gives "The bank read 19
        // bytes."
        std::string replyText = "The bank read " + std::to_string(clear->size()) + " bytes.";
        auto reply =
            SessionCipher(bank->sessionKey(), varnok64::Bytes(replyText.begin(), replyText.end()), true);
        // clear and reply are hex, while replyLen counts bytes: a 24-byte reply is 48 hex
        // characters.
        return Json(
            QJsonObject{{QStringLiteral("clear"), Q(varnok64::bank::ToHex(clear->data(), clear->size()))},
                        {QStringLiteral("reply"), Q(varnok64::bank::ToHex(reply->data(), reply->size()))},
                        {QStringLiteral("replyLen"), static_cast<int>(reply->size())}});
      });

  // Printed only after the routes exist and the key material is written, so a watcher of stdout
  // can start the host once this line appears.
  std::printf("varnok64-demo-bank: page %s\n", qPrintable(page));
  std::fflush(stdout);
  // Serves until the application quits; its exit code becomes main's.
  return app.exec();
}
