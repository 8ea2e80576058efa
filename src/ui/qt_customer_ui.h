#pragma once
// The customer interface for real customers (Qt Widgets). Needs a
// QApplication on the calling thread.

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "base/customer_ui.h"

namespace varnok64 {

class ModelDialog;

// A modal message box with an OK button and the caption, over `parent`.
void ShowMessageBox(QWidget* parent, WStringView text, WStringView caption);

// The Qt view of a model kind ("CTryFirm", ...): builds the dialog that runs it.
using DialogViewFactory = std::function<std::unique_ptr<ModelDialog>(DialogModel& model, QWidget* parent)>;
void RegisterDialogView(std::string kind, DialogViewFactory factory);
// The view for a model, or null when its kind has none.
std::unique_ptr<ModelDialog> MakeDialogView(DialogModel& model, QWidget* parent = nullptr);

class QtCustomerUi final : public CustomerUi {
 public:
  QtCustomerUi();
  ~QtCustomerUi() override;

  void MessageBox(WStringView text, WStringView caption = kDefaultCaption) override;
  // A model without a registered view ends as cancelled (kIdCancel).
  int RunDialog(DialogModel& model) override;
  void SetWaitCursor(bool on) override;
  std::optional<std::string> PickFile(WStringView title) override;

 private:
  int waitCursorDepth_ = 0;
};

}  // namespace varnok64
