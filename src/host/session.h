#pragma once
// Page sessions and the one queue through which every call of every page
// runs, one at a time, on the GUI thread.

#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "base/customer_ui.h"
#include "control/varnok64_ctrl.h"
#include "host/protocol.h"

namespace varnok64::host {

// One page's control. The page address a request names is handed to the
// control's host page check only when its origin equals the origin the
// browser stated for the connection (the WebSocket handshake's Origin
// header); over standard input/output the caller is trusted to state it.
class PageSession final : public HostSite {
 public:
  using Sink = std::function<void(const QByteArray&)>;
  enum class PageTrust { MatchOrigin, AsStated };

  // ui: how the control's dialogs reach the customer; null when there is no
  // desktop to show them on (the methods that need one then say so).
  PageSession(std::optional<QString> connectionOrigin, PageTrust trust, Sink sink, CustomerUi* ui = nullptr);
  ~PageSession() override;

  std::optional<WString> PageAddress() override;

  CVarnok64Ctrl& Control() { return *ctrl_; }
  void Send(const QByteArray& message);
  // The transport went away: nothing more is sent, queued calls are dropped.
  void Close();
  bool Closed() const { return closed_; }

  void SetCurrentPage(std::optional<QString> page) { currentPage_ = std::move(page); }
  std::size_t queued = 0;

 private:
  std::optional<QString> origin_;
  PageTrust trust_;
  Sink sink_;
  bool closed_ = false;
  std::optional<QString> currentPage_;
  std::unique_ptr<CVarnok64Ctrl> ctrl_;
};

class CallQueue final : public QObject {
  Q_OBJECT
 public:
  // Parses a message of the session and answers it, or queues its call.
  void Submit(const std::shared_ptr<PageSession>& session, const QByteArray& message);
  // Answers a failure that the transport found (an oversized message).
  static void Reject(PageSession& session, const Failure& failure);

  bool Idle() const { return !running_ && queue_.empty(); }

 signals:
  void idle();

 private:
  struct Pending {
    std::shared_ptr<PageSession> session;
    Call call;
  };
  void Schedule();
  void RunOne();

  std::deque<Pending> queue_;
  bool running_ = false;
  bool scheduled_ = false;
};

}  // namespace varnok64::host
