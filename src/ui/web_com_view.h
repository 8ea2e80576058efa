#pragma once
// The Qt view of the common-account form CWebComDlg: the title, one row per
// field (label, and the drop-down list, edit box or protected display that
// shows its value), the graphic keyboard, the countdown and OK / Cancel,
// driven by the model with a real 200 ms timer.

#include <QObject>
#include <map>
#include <vector>

#include "dialogs/web_com.h"
#include "ui/dialog_units.h"
#include "ui/model_dialog.h"

class QComboBox;
class QLineEdit;

namespace varnok64 {

class CButtonEx;
class CGraphicKeyboardView;
class CSecureStatic;
class CXColorStatic;

class CWebComView final : public ModelDialog {
  Q_OBJECT

 public:
  explicit CWebComView(CWebComDlg& model, QWidget* parent = nullptr);
  ~CWebComView() override;

  // The control with a template id: 1011, 1033, the row controls (labels
  // 1012.., displays 1013.., lists 1091.., edits 1001..), OK and Cancel; null
  // for unknown ids or rows the form does not use.
  QWidget* Control(int id) const;
  CGraphicKeyboardView* KeyboardView() const { return keyboard_; }
  CButtonEx* OkButton() const { return ok_; }
  CButtonEx* CancelButton() const { return cancel_; }

 protected:
  void Sync() override;
  void LayOut() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Row {
    CXColorStatic* label = nullptr;
    CSecureStatic* display = nullptr;
    QComboBox* list = nullptr;
    QLineEdit* edit = nullptr;
  };
  // A customer event outside the bound buttons, then a redraw.
  void Event(const std::function<void()>& event);
  int RowOf(QObject* widget) const;

  CWebComDlg& form_;
  QFont dialogFont_;
  DialogUnits units_;
  CXColorStatic* title_ = nullptr;
  CXColorStatic* countdown_ = nullptr;
  std::vector<Row> rows_;
  CGraphicKeyboardView* keyboard_ = nullptr;
  CButtonEx* ok_ = nullptr;
  CButtonEx* cancel_ = nullptr;
};

// Makes the view the one QtCustomerUi shows for CWebComDlg models.
void RegisterWebComView();

}  // namespace varnok64
