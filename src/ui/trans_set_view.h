#pragma once
// The Qt view of CTransSet: three account sources in their frames, the
// on-screen keypad with protected captions, the protected digit field or the
// account edit, the e-mail edit, the countdown and OK / Cancel, driven by the
// model with a real 200 ms timer. The edits show the model's texts: every
// key typed into them goes to the model's input filter first.

#include <QFont>
#include <array>
#include <map>

#include "dialogs/trans_set.h"
#include "ui/dialog_units.h"
#include "ui/model_dialog.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QRadioButton;

namespace varnok64 {

class CButtonEx;
class CSecureStatic;
class CXColorStatic;
class CxShadeButton;

class CTransSetView final : public ModelDialog {
  Q_OBJECT

 public:
  explicit CTransSetView(CTransSet& model, QWidget* parent = nullptr);
  ~CTransSetView() override;

  // The control with a template id; null for unknown ids.
  QWidget* Control(int id) const;
  const DialogUnits& Units() const { return units_; }

 protected:
  void Sync() override;
  void LayOut() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool EditKey(int id, QKeyEvent* key);
  void After();

  CTransSet& set_;
  QFont dialogFont_;
  DialogUnits units_;
  std::map<int, QWidget*> controls_;
  std::array<QComboBox*, 3> combos_{};
  std::array<QRadioButton*, 3> sources_{};
  std::map<int, CxShadeButton*> keys_;
  QRadioButton* graphic_ = nullptr;
  QRadioButton* normal_ = nullptr;
  QCheckBox* addCommon_ = nullptr;
  CSecureStatic* field_ = nullptr;
  QLineEdit* account_ = nullptr;
  QLineEdit* email_ = nullptr;
  CXColorStatic* countdown_ = nullptr;
  CButtonEx* ok_ = nullptr;
  CButtonEx* cancel_ = nullptr;
  bool syncing_ = false;
};

}  // namespace varnok64
