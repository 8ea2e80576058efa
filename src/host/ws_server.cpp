/*
 * Accepts plain TCP connections on loopback, checks each handshake's Host and Origin headers by
 * peeking at the raw bytes, and only then passes the socket to the QWebSocketServer. Each
 * WebSocket that results gets a PageSession tied to its Origin under MatchOrigin trust. Its text
 * messages go to the shared CallQueue, binary messages are refused, and a disconnect closes the
 * session and frees the socket. connections_ counts open WebSockets and refuses new TCP
 * connections once kMaxConnections is reached.
 */
#include "host/ws_server.h"

#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <cstdio>

#include "host/origin_policy.h"

namespace varnok64::host {
namespace {

void Log(const QString& text) {
  std::fprintf(stderr, "varnok64-host: %s\n", text.toLocal8Bit().constData());
  std::fflush(stderr);
}

struct Handshake {
  std::optional<QByteArray> host;
  std::optional<QByteArray> origin;
  bool duplicate = false;
};

// Skips the request line and reads "name: value" lines, comparing names without regard to case.
// Only Host and Origin are kept, and a second copy of either sets duplicate, so the handshake is
// refused rather than read two ways.
Handshake ReadHeaders(const QByteArray& head) {
  Handshake out;
  const QList<QByteArray> lines = head.split('\n');
  for (qsizetype i = 1; i < lines.size(); ++i) {
    QByteArray line = lines[i].trimmed();
    qsizetype colon = line.indexOf(':');
    if (colon <= 0) continue;
    QByteArray name = line.left(colon).trimmed().toLower();
    QByteArray value = line.mid(colon + 1).trimmed();
    std::optional<QByteArray>* slot = name == "host" ? &out.host : name == "origin" ? &out.origin : nullptr;
    if (slot == nullptr) continue;
    if (slot->has_value()) out.duplicate = true;
    *slot = value;
  }
  return out;
}

}  // namespace

WsServer::WsServer(CallQueue& queue, CustomerUi* ui, QObject* parent)
    : QObject(parent),
      queue_(queue),
      ui_(ui),
      ws_(QStringLiteral("varnok64-host"), QWebSocketServer::NonSecureMode) {
  // Both listeners feed the same handler, which is told which server to take its sockets from.
  connect(&tcp4_, &QTcpServer::newConnection, this, [this] { OnTcpConnection(&tcp4_); });
  connect(&tcp6_, &QTcpServer::newConnection, this, [this] { OnTcpConnection(&tcp6_); });
  connect(&ws_, &QWebSocketServer::newConnection, this, &WsServer::OnWebSocket);
}

WsServer::~WsServer() = default;

bool WsServer::Listen(quint16 port, QString* error) {
  if (!tcp4_.listen(QHostAddress::LocalHost, port)) {
    if (error) *error = tcp4_.errorString();
    return false;
  }
  // The same port on ::1 where the system has IPv6; without it 127.0.0.1 serves alone.
  if (!tcp6_.listen(QHostAddress::LocalHostIPv6, tcp4_.serverPort())) {
    Log(QStringLiteral("not listening on [::1]: %1").arg(tcp6_.errorString()));
  }
  return true;
}

quint16 WsServer::Port() const { return tcp4_.serverPort(); }

void WsServer::OnTcpConnection(QTcpServer* server) {
  while (QTcpSocket* socket = server->nextPendingConnection()) {
    // The cap counts established WebSockets only; sockets still in their handshake are not
    // counted.
    if (connections_ >= kMaxConnections) {
      Refuse(socket, "503 Service Unavailable", QStringLiteral("too many pages connected"));
      continue;
    }
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Inspect(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // A connection that never completes its handshake is dropped.
    QTimer::singleShot(10000, socket, [socket] {
      // The timer is parented to the socket, so it goes away with it. The property marks sockets
      // that were already accepted or refused.
      if (socket->property("varnok64.inspected").toBool()) return;
      socket->abort();
    });
  }
}

void WsServer::Inspect(QTcpSocket* socket) {
  // peek leaves the bytes in the socket, so the WebSocket layer can still read the whole handshake
  // afterwards. Asking for one byte over the limit is enough to tell that a head is too long.
  QByteArray data = socket->peek(kMaxHandshakeBytes + 1);
  qsizetype end = data.indexOf("\r\n\r\n");
  // An incomplete head waits for more data, unless it is already over the limit.
  if (end < 0) {
    if (data.size() > kMaxHandshakeBytes)
      Refuse(socket, "431 Request Header Fields Too Large", "handshake too long");
    return;
  }
  // Marked before any refusal below, so the handshake timer leaves the socket alone.
  socket->setProperty("varnok64.inspected", true);
  Handshake hs = ReadHeaders(data.left(end));
  if (hs.duplicate) {
    Refuse(socket, "400 Bad Request", QStringLiteral("repeated Host or Origin header"));
    return;
  }
  // An absent Host is refused like a foreign one and shows as an empty name in the log.
  if (!hs.host || !IsLoopbackHost(*hs.host)) {
    Refuse(socket, "403 Forbidden",
           QStringLiteral("Host header \"%1\" is not a loopback address")
               .arg(QString::fromLatin1(hs.host.value_or(""))));
    return;
  }
  if (!OriginAllowed(AllowedOrigins(), hs.origin)) {
    Refuse(socket, "403 Forbidden",
           QStringLiteral("origin \"%1\" is not on the allow list")
               .arg(QString::fromLatin1(hs.origin.value_or(""))));
    return;
  }
  // Removes this server's handlers before the WebSocket layer takes the socket. This covers the
  // readyRead one, so Inspect does not run on later frames, and the deleteLater hook.
  disconnect(socket, nullptr, this, nullptr);
  disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  ws_.handleConnection(socket);
}

void WsServer::Refuse(QTcpSocket* socket, const char* status, const QString& why) {
  Log(QStringLiteral("connection refused: %1").arg(why));
  socket->setProperty("varnok64.inspected", true);
  disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
  // The empty HTTP answer carries the status to the client; disconnectFromHost closes the
  // connection after the pending bytes are written.
  socket->write(QByteArray("HTTP/1.1 ") + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  socket->disconnectFromHost();
}

void WsServer::OnWebSocket() {
  while (QWebSocket* ws = ws_.nextPendingConnection()) {
    ++connections_;
    // Messages up to eight times kMaxRequestBytes reach the handler below, which judges size by
    // their UTF-8 form.
    ws->setMaxAllowedIncomingMessageSize(static_cast<quint64>(8 * kMaxRequestBytes));
    // The sink holds only a guarded pointer, so an answer that comes after the socket is deleted
    // is dropped.
    QPointer<QWebSocket> guard(ws);
    std::optional<QString> origin;
    // An empty Origin is kept as nullopt, which under MatchOrigin gives the control no page
    // address.
    if (!ws->origin().isEmpty()) origin = ws->origin();
    auto session = std::make_shared<PageSession>(
        origin, PageSession::PageTrust::MatchOrigin,
        [guard](const QByteArray& message) {
          if (guard) guard->sendTextMessage(QString::fromUtf8(message));
        },
        ui_);
    connect(ws, &QWebSocket::textMessageReceived, this, [this, session](const QString& text) {
      QByteArray utf8 = text.toUtf8();
      if (utf8.size() > kMaxRequestBytes) {
        CallQueue::Reject(
            *session, Failure{QJsonValue::Null, ErrorCode::TooLarge,
                              QStringLiteral("a request may hold at most %1 bytes").arg(kMaxRequestBytes)});
        return;
      }
      queue_.Submit(session, utf8);
    });
    connect(ws, &QWebSocket::binaryMessageReceived, this, [session](const QByteArray&) {
      CallQueue::Reject(*session, Failure{QJsonValue::Null, ErrorCode::Malformed,
                                          QStringLiteral("requests are text messages")});
    });
    // The session can outlive the socket while its calls wait in the queue; Close makes RunOne
    // drop them.
    connect(ws, &QWebSocket::disconnected, this, [this, ws, session] {
      --connections_;
      session->Close();
      ws->deleteLater();
    });
  }
}

}  // namespace varnok64::host
