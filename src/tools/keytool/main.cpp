// varnok64-keytool: writes a key-material file from a client RSA key pair,
// the bank server's RSA public key and a list of page-address prefixes, and
// shows what a file holds (never the private key's components nor the
// protecting constant).

#include <openssl/decoder.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "crypto/encoding.h"
#include "crypto/key_material.h"
#include "crypto/rsa.h"

namespace {

using namespace varnok64;
using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// DecodeKey checks these bounds with EVP_PKEY_get_bits, for the client key and the server key
// alike. A 2048-bit key is refused with a message that names its size.
constexpr int kMinBits = 512;
constexpr int kMaxBits = 1024;  // the page hands RN1 and signatures in blocks of at most 128 bytes
// The longest allowed prefix, counted after surrounding whitespace is trimmed.
constexpr std::size_t kMaxEntry = 128;

// Prints the command forms to stderr. Throughout the tool, exit status 2 marks a usage error, 1 a
// failed command and 0 success.
int Usage() {
  std::cerr
      << "usage:\n"
         "  varnok64-keytool create --out FILE --client-key FILE --server-key FILE\n"
         "                          [--allow PREFIX]... [--allow-file FILE] [--constant HEX16] [--force]\n"
         "  varnok64-keytool show FILE [--client-public-pem]\n"
         "Keys are PEM or DER RSA keys of 512 to 1024 bits (the client key with its private part,\n"
         "the server key public). Prefixes are page addresses such as https://atm.bank.example/\n";
  return 2;
}

// Reads the whole file as bytes. It gives nullopt only when the file cannot be opened, so an empty
// file gives an empty string.
std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// On any failure it returns a null key and sets error; callers read error only when the result is
// null.
PkeyPtr DecodeKey(const std::string& path, bool wantPrivate, std::string& error) {
  PkeyPtr none(nullptr, &EVP_PKEY_free);
  auto data = ReadFile(path);
  if (!data) {
    error = "cannot read " + path;
    return none;
  }
  EVP_PKEY* key = nullptr;
  // No input type is given, so the decoder takes PEM or DER, limited to RSA. For the client key it
  // requires the key pair, so a file holding only a public key fails.
  std::unique_ptr<OSSL_DECODER_CTX, decltype(&OSSL_DECODER_CTX_free)> ctx(
      OSSL_DECODER_CTX_new_for_pkey(&key, nullptr, nullptr, "RSA",
                                    wantPrivate ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, nullptr, nullptr),
      &OSSL_DECODER_CTX_free);
  const auto* p = reinterpret_cast<const unsigned char*>(data->data());
  std::size_t len = data->size();
  const bool ok = ctx && OSSL_DECODER_from_data(ctx.get(), &p, &len) == 1 && key != nullptr;
  // The copy of the file is wiped whether or not decoding worked, since the client file holds the
  // private key.
  OPENSSL_cleanse(data->data(), data->size());
  if (!ok) {
    error =
        path + ": not an RSA " + (wantPrivate ? "private" : "public") + " key (PEM or DER, no passphrase)";
    return none;
  }
  PkeyPtr result(key, &EVP_PKEY_free);
  // The size is checked after decoding, so a well-formed key that is too small or too large gets
  // its own message.
  const int bits = EVP_PKEY_get_bits(key);
  if (bits < kMinBits || bits > kMaxBits) {
    error = path + ": " + std::to_string(bits) + "-bit key; 512 to 1024 bits are supported";
    return none;
  }
  return result;
}

std::optional<std::string> NormalizeEntry(std::string entry, std::string& error) {
  while (!entry.empty() && std::isspace(static_cast<unsigned char>(entry.back()))) entry.pop_back();
  std::size_t start = 0;
  while (start < entry.size() && std::isspace(static_cast<unsigned char>(entry[start]))) ++start;
  entry.erase(0, start);
  if (entry.empty() || entry[0] == '#') return std::string();
  // The limit applies after trimming, so padded input with up to 128 visible characters passes.
  if (entry.size() > kMaxEntry) {
    error = "prefix longer than 128 characters: " + entry;
    return std::nullopt;
  }
  for (char& c : entry) {
    const auto u = static_cast<unsigned char>(c);
    // Rejects control characters, the space, DEL and every byte above 0x7F, so a UTF-8 address is
    // refused as a whole.
    if (u <= 0x20 || u >= 0x7F) {
      error = "prefix with a space or a character outside printable ASCII: " + entry;
      return std::nullopt;
    }
    // Page addresses are compared in lower case.
    c = static_cast<char>(std::tolower(u));
  }
  return entry;
}

// SHA-256 over the given DER. n comes back as 32, so the text has 64 hex digits.
std::string Fingerprint(const Bytes& publicDer) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(publicDer.data(), publicDer.size(), md, &n, EVP_sha256(), nullptr);
  return BytesToHex(n, md);
}

int Create(const std::vector<std::string>& args) {
  std::string out, clientPath, serverPath, constantHex;
  std::vector<std::string> rawEntries;
  bool force = false;
  // Every option except --force takes the next argument as its value: the value lambda advances i
  // past it, and a missing value leads to Usage. A repeated single-value option keeps its last
  // value, while --allow and --allow-file add up in order.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    std::optional<std::string> v;
    if (a == "--force") {
      force = true;
      continue;
    }
    if (!(v = value())) return Usage();
    if (a == "--out") {
      out = *v;
    } else if (a == "--client-key") {
      clientPath = *v;
    } else if (a == "--server-key") {
      serverPath = *v;
    } else if (a == "--constant") {
      constantHex = *v;
    } else if (a == "--allow") {
      rawEntries.push_back(*v);
    } else if (a == "--allow-file") {
      std::ifstream list(*v);
      if (!list) {
        std::cerr << "cannot read " << *v << "\n";
        return 1;
      }
      for (std::string line; std::getline(list, line);) rawEntries.push_back(line);
    } else {
      return Usage();
    }
  }
  if (out.empty() || clientPath.empty() || serverPath.empty()) return Usage();
  // An existing file that opens for reading stops the command unless --force is given. This check
  // runs before any key is read.
  if (!force && std::ifstream(out)) {
    std::cerr << out << " exists (use --force to replace it)\n";
    return 1;
  }

  std::string error;
  KeyMaterialContents contents;
  // Lines from --allow-file go through the same normalization, so blank and '#' lines are skipped,
  // and one bad line fails the whole command.
  for (const auto& raw : rawEntries) {
    auto entry = NormalizeEntry(raw, error);
    if (!entry) {
      std::cerr << error << "\n";
      return 1;
    }
    if (!entry->empty()) contents.allowList.push_back(*entry);
  }
  // The protecting constant is 8 bytes: random when --constant is absent, otherwise exactly 16 hex
  // digits. If RAND_bytes fails, the command ends with status 1 and no message.
  if (constantHex.empty()) {
    if (RAND_bytes(contents.constant.data(), 8) != 1) return 1;
  } else {
    Bytes c;
    if (constantHex.size() != 16 || HexToBytes(16, constantHex.data(), c) != 0) {
      std::cerr << "--constant takes 16 hexadecimal digits\n";
      return 1;
    }
    std::copy(c.begin(), c.end(), contents.constant.begin());
  }
  PkeyPtr client = DecodeKey(clientPath, true, error);
  // The server key is decoded only after the client key succeeded, so error describes the first
  // failure.
  PkeyPtr server = client ? DecodeKey(serverPath, false, error) : PkeyPtr(nullptr, &EVP_PKEY_free);
  if (!client || !server) {
    std::cerr << error << "\n";
    return 1;
  }
  unsigned char* der = nullptr;
  // Both keys are stored as PKCS #1 DER. The private DER is copied into SecureBytes, and OpenSSL's
  // buffer is wiped by OPENSSL_clear_free before it is released.
  int n = i2d_PrivateKey(client.get(), &der);
  if (n <= 0) return 1;
  contents.clientPrivateKey = SecureBytes(der, static_cast<std::size_t>(n));
  OPENSSL_clear_free(der, static_cast<std::size_t>(n));
  der = nullptr;
  n = i2d_PublicKey(server.get(), &der);
  if (n <= 0) return 1;
  contents.serverPublicKey.assign(der, der + n);
  OPENSSL_free(der);
  // The warning comes only after all input was accepted; the file is still written with an empty
  // list.
  if (contents.allowList.empty()) {
    std::cerr << "warning: no --allow prefix: every page will be allowed\n";
  }
  if (!SaveKeyMaterial(out, contents, error)) {
    std::cerr << error << "\n";
    return 1;
  }
  std::cout << "wrote " << out << " (mode 0600)\n";
  return 0;
}

// Describes an RSA key from its PKCS #1 DER (private or public form).
bool DescribeKey(const char* label, std::span<const std::uint8_t> der, bool isPrivate, bool printPem) {
  // ReadDerIntegers takes the leading INTEGERs of the PKCS #1 sequence: version, modulus and
  // exponent for a private key, modulus and exponent for a public one. So parts[2] or parts[1]
  // holds the public exponent.
  std::array<std::span<const std::uint8_t>, 3> parts;
  if (ReadDerIntegers(der, isPrivate ? 3 : 2, parts) != kRsaOk) {
    std::cout << label << ": unreadable\n";
    return false;
  }
  const auto* p = der.data();
  // OpenSSL parses the DER again to give the bit count and to re-encode the public half. A private
  // key's fingerprint therefore equals that of its public DER.
  PkeyPtr key(isPrivate ? d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(der.size()))
                        : d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(der.size())),
              &EVP_PKEY_free);
  if (!key) {
    std::cout << label << ": unreadable\n";
    return false;
  }
  unsigned char* pub = nullptr;
  const int n = i2d_PublicKey(key.get(), &pub);
  // If re-encoding fails, n <= 0 and the DER is empty rather than built with a negative length.
  const Bytes publicDer(pub, pub + std::max(n, 0));
  OPENSSL_free(pub);
  const auto& e = parts[isPrivate ? 2 : 1];
  std::cout << label << ": RSA " << EVP_PKEY_get_bits(key.get()) << " bits, public exponent "
            << BytesToHex(e.size(), e.data()) << " (hex), SHA-256 of the public key "
            << Fingerprint(publicDer) << "\n";
  if (printPem) {
    // BIO_NOCLOSE keeps stdout open when the BIO is freed. Only the public half is written, as a
    // PEM public key block.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_fp(stdout, BIO_NOCLOSE), &BIO_free);
    PEM_write_bio_PUBKEY(bio.get(), key.get());
  }
  return true;
}

// Takes FILE, optionally followed by --client-public-pem; anything else is a usage error.
int Show(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) return Usage();
  const bool pem = args.size() == 2 && args[1] == "--client-public-pem";
  if (args.size() == 2 && !pem) return Usage();
  KeyMaterialContents contents;
  // Each failed read status has its own message and status 1; only Ok goes on.
  switch (ReadKeyMaterial(args[0], contents)) {
    case KeyMaterialStatus::Ok:
      break;
    case KeyMaterialStatus::Missing:
      std::cerr << args[0] << ": no such file\n";
      return 1;
    case KeyMaterialStatus::Unsafe:
      std::cerr << args[0] << ": not usable: it must be a regular file owned by root or by you, "
                << "not writable by group or others\n";
      return 1;
    case KeyMaterialStatus::Malformed:
      std::cerr << args[0] << ": not a key-material file, or damaged\n";
      return 1;
  }
  std::cout << "file: " << args[0] << "\n";
  bool ok = DescribeKey("client key pair", contents.clientPrivateKey.span(), true, pem);
  // The server key is described even when the client key was unreadable, because the call comes
  // before && ok. Either failure makes the exit status 1.
  ok = DescribeKey("server public key", contents.serverPublicKey, false, false) && ok;
  std::cout << "host allow list: " << contents.allowList.size() << " entr"
            << (contents.allowList.size() == 1 ? "y" : "ies")
            << (contents.allowList.empty() ? " (every page is allowed)" : "") << "\n";
  for (const auto& entry : contents.allowList) std::cout << "  " << entry << "\n";
  return ok ? 0 : 1;
}

}  // namespace

// Dispatches on the first argument; the remaining arguments go to the subcommand unchanged.
int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "create") return Create(args);
  if (command == "show") return Show(args);
  return Usage();
}
