#pragma once
// The Qt side of a running dialog model: a modal QDialog that gives the model
// its timers, message boxes and end, forwards the customer's clicks, keys and
// closing to it, and redraws from the model after every event.

#include <QDialog>
#include <QTimer>
#include <map>
#include <memory>
#include <utility>

#include "base/customer_ui.h"

class QAbstractButton;
class QColor;
class QFont;

namespace varnok64 {

class CButtonEx;

class ModelDialog : public QDialog, public DialogHost {
  Q_OBJECT

 public:
  ModelDialog(DialogModel& model, QWidget* parent = nullptr);
  ~ModelDialog() override;

  // Starts the model and, unless it ends at once, runs the dialog modally.
  int Run();
  // Starts the model and lays the dialog out without running it; false when
  // the model ended at once. Run() does this first.
  bool Start();
  bool Ended() const { return ended_; }
  int Result() const { return result_; }
  bool TimerRunning(int id) const;
  // The work of one period of timer `id` (what the running timers do).
  void TimerElapsed(int id);

  // DialogHost
  void StartTimer(int id, std::chrono::milliseconds period) override;
  void StopTimer(int id) override;
  void EndDialog(int result) override;
  void MessageBox(WStringView text, WStringView caption = kDefaultCaption) override;
  void Refresh() override;

 protected:
  // Draws the model's state into the widgets.
  virtual void Sync() = 0;
  // Called once after the model's start, before the first Sync.
  virtual void LayOut() {}
  // A click on `button` reaches the model as command `id`.
  void BindCommand(QAbstractButton* button, int id);
  // The dialog's OK and Cancel: owner-drawn buttons with the given face and
  // black text, bound to kIdOk and kIdCancel.
  std::pair<CButtonEx*, CButtonEx*> MakeOkCancel(const QColor& face, const QFont& font);
  DialogModel& Model() { return model_; }

  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void Deliver(const std::function<void()>& event);

  DialogModel& model_;
  std::map<int, std::unique_ptr<QTimer>> timers_;
  bool ended_ = false;
  int result_ = 0;
  int messageDepth_ = 0;
};

}  // namespace varnok64
