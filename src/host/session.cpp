/*
 * Runs every page's calls through one queue on the event loop, one call per turn, and delivers
 * each answer to the session that asked. A PageSession owns its control, gives it the page address
 * of the call now running, and forwards answers to its transport until Close cuts the sink.
 * CallQueue::Submit answers parse failures and pings at once and queues calls, with a per-session
 * limit kept by the queued counter. RunOne sets the current page, invokes the control, clears the
 * page, and then sends the result or the error.
 */
#include "host/session.h"

#include <QTimer>

namespace varnok64::host {

PageSession::PageSession(std::optional<QString> connectionOrigin, PageTrust trust, Sink sink, CustomerUi* ui)
    : origin_(std::move(connectionOrigin)),
      trust_(trust),
      sink_(std::move(sink)),
      ctrl_(std::make_unique<CVarnok64Ctrl>()) {
  // The control calls back into this session through HostSite, for example PageAddress during a
  // call.
  ctrl_->SetHostSite(this);
  ctrl_->SetCustomerUi(ui);
}

PageSession::~PageSession() {
  // The control releases the process-wide reader session as it goes.
  ctrl_.reset();
}

std::optional<WString> PageSession::PageAddress() {
  // There is a page only while RunOne runs a call of this session.
  if (!currentPage_) return std::nullopt;
  if (trust_ == PageTrust::MatchOrigin) {
    auto pageOrigin = OriginOf(*currentPage_);
    auto connOrigin = origin_ ? OriginOf(*origin_) : std::nullopt;
    if (!pageOrigin || !connOrigin || *pageOrigin != *connOrigin) return std::nullopt;
  }
  return currentPage_->toStdU16String();
}

void PageSession::Send(const QByteArray& message) {
  if (!closed_ && sink_) sink_(message);
}

void PageSession::Close() {
  // Send checks both the flag and the sink, so nothing reaches the transport after this.
  closed_ = true;
  sink_ = nullptr;
}

void CallQueue::Reject(PageSession& session, const Failure& failure) { session.Send(ErrorMessage(failure)); }

void CallQueue::Submit(const std::shared_ptr<PageSession>& session, const QByteArray& message) {
  Parsed parsed = ParseRequest(message);
  if (parsed.failure) {
    Reject(*session, *parsed.failure);
    return;
  }
  if (parsed.ping) {
    session->Send(PongMessage(*parsed.ping));
    return;
  }
  // Counts only calls still waiting, not the one running; the 257th waiting call of one session is
  // answered "busy".
  if (session->queued >= kMaxQueuedCalls) {
    Reject(*session, Failure{parsed.call->id, ErrorCode::Busy,
                             QStringLiteral("too many calls are waiting; wait for the answers first")});
    return;
  }
  ++session->queued;
  queue_.push_back(Pending{session, std::move(*parsed.call)});
  Schedule();
}

// Calls run from the event loop, one per turn, so that a call that opens a
// modal dialog (a nested event loop) never has a second call run inside it:
// a call that arrives meanwhile waits in the queue.
void CallQueue::Schedule() {
  // No timer is set while a call runs, so a request that arrives inside a nested event loop only
  // queues; RunOne reschedules once the call returns.
  if (scheduled_ || running_ || queue_.empty()) return;
  scheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    scheduled_ = false;
    RunOne();
  });
}

void CallQueue::RunOne() {
  if (running_) return;
  while (!queue_.empty()) {
    Pending next = std::move(queue_.front());
    queue_.pop_front();
    // Decremented before the closed check, so a dropped call still frees its slot.
    --next.session->queued;
    // Calls of a closed session are dropped without an answer, and the loop moves on, so a turn
    // still runs a call whenever one is runnable.
    if (next.session->Closed()) continue;
    // With running_ set, a RunOne reached from a nested event loop inside Invoke returns at once.
    running_ = true;
    next.session->SetCurrentPage(next.call.page);
    DispatchResult result = Invoke(next.session->Control(), next.call.dispid, next.call.args);
    next.session->SetCurrentPage(std::nullopt);
    running_ = false;
    if (result.error == DispatchError::None) {
      next.session->Send(ResultMessage(next.call.id, result.value));
    } else {
      // Every DispatchError other than NotImplemented and UnknownMethod becomes "wrong-arguments".
      ErrorCode code = result.error == DispatchError::NotImplemented  ? ErrorCode::NotImplemented
                       : result.error == DispatchError::UnknownMethod ? ErrorCode::UnknownMethod
                                                                      : ErrorCode::WrongArguments;
      Reject(*next.session,
             Failure{next.call.id, code,
                     QString::fromUtf8(DispatchErrorText(result.error).data(),
                                       static_cast<qsizetype>(DispatchErrorText(result.error).size()))});
    }
    // At most one call runs per turn.
    break;
  }
  // idle fires only when the queue is empty after a turn; the stdio transport waits for it to
  // finish after its input ends.
  if (queue_.empty()) {
    emit idle();
  } else {
    Schedule();
  }
}

}  // namespace varnok64::host
