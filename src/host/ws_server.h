#pragma once
// The WebSocket server for pages: listens on loopback addresses only, reads
// each handshake itself to check the Host and Origin headers before the
// WebSocket layer sees it, and gives every accepted connection its own
// PageSession.

#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QWebSocketServer>
#include <memory>
#include <vector>

#include "host/session.h"

class QTcpSocket;
class QWebSocket;

namespace varnok64::host {

// Largest handshake read; a longer one is refused.
inline constexpr qsizetype kMaxHandshakeBytes = 16 * 1024;
// Pages connected at once; more are refused.
inline constexpr int kMaxConnections = 64;

class WsServer final : public QObject {
  Q_OBJECT
 public:
  WsServer(CallQueue& queue, CustomerUi* ui, QObject* parent = nullptr);
  ~WsServer() override;
  // Listens on 127.0.0.1 (and ::1 when the system has it); port 0 picks one.
  bool Listen(quint16 port, QString* error);
  quint16 Port() const;

 private:
  void OnTcpConnection(QTcpServer* server);
  void Inspect(QTcpSocket* socket);
  void Refuse(QTcpSocket* socket, const char* status, const QString& why);
  void OnWebSocket();

  CallQueue& queue_;
  CustomerUi* ui_;
  QTcpServer tcp4_;
  QTcpServer tcp6_;
  QWebSocketServer ws_;
  int connections_ = 0;
};

}  // namespace varnok64::host
