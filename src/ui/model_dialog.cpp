/*
 * Runs a DialogModel inside a modal QDialog. Start lets the model begin and may end it before
 * anything is shown; Run then enters exec. Every click, key, close and timer tick reaches the
 * model through Deliver, which drops it once the dialog has ended or while a message box is open,
 * and redraws with Sync afterwards. ended_ and result_ are set once, by EndDialog, and decide
 * whether closing is allowed.
 */
#include "ui/model_dialog.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QKeyEvent>

#include "ui/qt_customer_ui.h"
#include "widgets/button_ex.h"

namespace varnok64 {

ModelDialog::ModelDialog(DialogModel& model, QWidget* parent) : QDialog(parent), model_(model) {
  setModal(true);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint |
                 Qt::MSWindowsFixedSizeDialogHint);
}

// The timers have no Qt parent, so clearing the map deletes them here.
ModelDialog::~ModelDialog() { timers_.clear(); }

bool ModelDialog::Start() {
  model_.OnStart(*this);
  // EndDialog during OnStart sets ended_ without calling done, because the dialog is not yet
  // visible.
  if (ended_) return false;  // ended by its checks before it was shown
  LayOut();
  Sync();
  return true;
}

int ModelDialog::Run() {
  if (Start()) exec();
  // Dropping the timers after exec leaves no tick pending when Run returns. result_ stays 0 unless
  // the model ended the dialog with a result.
  timers_.clear();
  return result_;
}

void ModelDialog::TimerElapsed(int id) {
  // A tick already queued for a timer that has since been stopped is ignored.
  if (!TimerRunning(id)) return;
  Deliver([this, id] { model_.OnTimer(id); });
}

bool ModelDialog::TimerRunning(int id) const {
  auto it = timers_.find(id);
  return it != timers_.end() && it->second->isActive();
}

void ModelDialog::StartTimer(int id, std::chrono::milliseconds period) {
  if (ended_) return;
  auto& timer = timers_[id];
  // There is one QTimer per id, connected once; starting an id that is already running restarts it
  // with the new period.
  if (!timer) {
    timer = std::make_unique<QTimer>();
    QObject::connect(timer.get(), &QTimer::timeout, this, [this, id] { TimerElapsed(id); });
  }
  timer->start(period);
}

void ModelDialog::StopTimer(int id) {
  auto it = timers_.find(id);
  if (it != timers_.end()) it->second->stop();
}

void ModelDialog::EndDialog(int result) {
  // Only the first end counts; later calls keep its result.
  if (ended_) return;
  ended_ = true;
  result_ = result;
  for (auto& [id, timer] : timers_) timer->stop();
  if (isVisible()) done(result);
}

void ModelDialog::MessageBox(WStringView text, WStringView caption) {
  // Timer ticks that fall while the box is open are dropped, so the model
  // never runs inside its own message box.
  ++messageDepth_;
  ShowMessageBox(isVisible() ? this : nullptr, text, caption);
  --messageDepth_;
}

void ModelDialog::Refresh() {
  Sync();
  repaint();
}

void ModelDialog::BindCommand(QAbstractButton* button, int id) {
  QObject::connect(button, &QAbstractButton::clicked, this,
                   [this, id] { Deliver([this, id] { model_.OnCommand(id); }); });
}

std::pair<CButtonEx*, CButtonEx*> ModelDialog::MakeOkCancel(const QColor& face, const QFont& font) {
  auto* ok = new CButtonEx(this);
  auto* cancel = new CButtonEx(this);
  for (CButtonEx* button : {ok, cancel}) {
    button->SetBkColor(face);
    button->SetTextColor(QColor(0, 0, 0));
    button->setFont(font);
  }
  BindCommand(ok, kIdOk);
  BindCommand(cancel, kIdCancel);
  return {ok, cancel};
}

void ModelDialog::Deliver(const std::function<void()>& event) {
  // The Sync after a handled event is skipped once that event has ended the dialog.
  if (ended_ || messageDepth_ > 0) return;
  event();
  if (!ended_) Sync();
}

void ModelDialog::keyPressEvent(QKeyEvent* event) {
  DialogKey key = DialogKey::Other;
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) key = DialogKey::Enter;
  if (event->key() == Qt::Key_Escape) key = DialogKey::Escape;
  bool swallowed = false;
  Deliver([&] { swallowed = model_.OnKeyDown(key); });
  // A key the model swallows stops here. An Escape the model did not swallow goes to OnClose, like
  // the close box.
  if (swallowed || ended_) return;
  if (key == DialogKey::Escape) {
    Deliver([this] { model_.OnClose(); });
    return;
  }
  if (key == DialogKey::Enter) return;  // no default button: OK needs a click
  QDialog::keyPressEvent(event);
}

void ModelDialog::closeEvent(QCloseEvent* event) {
  if (!ended_) {
    Deliver([this] { model_.OnClose(); });
  }
  // The close is accepted only when the model has ended the dialog, during OnClose or before;
  // otherwise the window stays open.
  if (ended_) {
    event->accept();
  } else {
    event->ignore();
  }
}

void ModelDialog::reject() {
  // Escape and the close box go to the model, which decides.
  if (!ended_) Deliver([this] { model_.OnClose(); });
  // done runs only once the model has ended the dialog, and it passes the model's result.
  if (ended_ && isVisible()) QDialog::done(result_);
}

}  // namespace varnok64
