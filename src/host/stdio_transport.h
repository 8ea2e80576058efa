#pragma once
// The same messages over standard input and output, one JSON object per
// line, for one control instance. The caller that started the host states
// the page address of each request in its "page" member. Nothing but answers
// is written to standard output.

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <memory>

#include "host/session.h"

namespace varnok64::host {

class StdioTransport final : public QObject {
  Q_OBJECT
 public:
  StdioTransport(CallQueue& queue, CustomerUi* ui, QObject* parent = nullptr);
  ~StdioTransport() override;

 signals:
  // Standard input reached its end and every call is answered.
  void finished();

 private:
  void OnReadable();
  void TakeLine(QByteArray line);
  void MaybeFinish();

  CallQueue& queue_;
  std::shared_ptr<PageSession> session_;
  QSocketNotifier notifier_;
  QByteArray buffer_;
  bool discarding_ = false;  // inside a line that is too long
  bool eof_ = false;
};

}  // namespace varnok64::host
