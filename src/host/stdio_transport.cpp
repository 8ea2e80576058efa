/*
 * Reads newline-separated requests from standard input without blocking and hands each complete
 * line to the shared CallQueue. All lines go through one PageSession that takes the stated page as
 * given, and each answer is written to standard output followed by a newline. A line over
 * kMaxRequestBytes is answered "too-large" once and skipped up to its newline. After end of input,
 * finished is emitted once the queue is idle, which is checked both at EOF and on each idle
 * signal.
 */
#include "host/stdio_transport.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <utility>

namespace varnok64::host {
namespace {

// write may take only part of the buffer, so the loop advances past what was written. An
// interrupted write is retried, and any other error drops the rest of the message.
void WriteAll(const QByteArray& data) {
  const char* p = data.constData();
  qsizetype left = data.size();
  while (left > 0) {
    ssize_t n = ::write(STDOUT_FILENO, p, static_cast<size_t>(left));
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // the reader went away
    }
    p += n;
    left -= n;
  }
}

Failure TooLarge() {
  return Failure{QJsonValue::Null, ErrorCode::TooLarge,
                 QStringLiteral("a request may hold at most %1 bytes").arg(kMaxRequestBytes)};
}

}  // namespace

StdioTransport::StdioTransport(CallQueue& queue, CustomerUi* ui, QObject* parent)
    : QObject(parent),
      queue_(queue),
      session_(std::make_shared<PageSession>(
          std::nullopt, PageSession::PageTrust::AsStated,
          [](const QByteArray& message) { WriteAll(message + '\n'); }, ui)),
      notifier_(STDIN_FILENO, QSocketNotifier::Read) {
  ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
  // The constructor made standard input non-blocking, so OnReadable can read until the pipe is
  // empty.
  connect(&notifier_, &QSocketNotifier::activated, this, &StdioTransport::OnReadable);
  connect(&queue_, &CallQueue::idle, this, &StdioTransport::MaybeFinish);
}

StdioTransport::~StdioTransport() { session_->Close(); }

// Reads until read reports no more data, splits each chunk at newlines, and carries a partial line
// in buffer_ over to the next chunk.
void StdioTransport::OnReadable() {
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;  // nothing more for now
    // At end of input, a final line that has no newline is still submitted.
    if (n == 0) {
      notifier_.setEnabled(false);
      eof_ = true;
      if (!buffer_.isEmpty() && !discarding_) TakeLine(std::exchange(buffer_, {}));
      MaybeFinish();
      return;
    }
    const char* p = chunk;
    const char* end = chunk + n;
    while (p < end) {
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      const char* stop = nl ? nl : end;
      if (!discarding_) buffer_.append(p, stop - p);
      // Example: a 1.5 MiB line read in 65536-byte chunks passes the limit on chunk 17 (1114112 >
      // 1048576). It is answered "too-large" once, and the rest up to its newline is skipped
      // because discarding_ stops the appending.
      if (buffer_.size() > kMaxRequestBytes) {
        buffer_.clear();
        if (!discarding_) CallQueue::Reject(*session_, TooLarge());
        discarding_ = true;
      }
      if (nl) {
        if (!discarding_) TakeLine(std::exchange(buffer_, {}));
        // A newline ends the skipped line, so the next line is read normally.
        discarding_ = false;
        p = nl + 1;
      } else {
        p = end;
      }
    }
  }
}

void StdioTransport::TakeLine(QByteArray line) {
  // CR LF endings are accepted, and blank lines get no answer.
  if (line.endsWith('\r')) line.chop(1);
  if (line.trimmed().isEmpty()) return;
  queue_.Submit(session_, line);
}

void StdioTransport::MaybeFinish() {
  if (eof_ && queue_.Idle()) emit finished();
}

}  // namespace varnok64::host
