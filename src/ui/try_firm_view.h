#pragma once
// The Qt view of the confirmation dialog CTryFirm: the template's controls at
// their dialog-unit positions, rows hidden and moved up by mode, the
// card-removal animation, and OK and Cancel, driven by the model with real
// 250 ms timers.

#include <map>
#include <vector>

#include "card/try_firm.h"
#include "ui/dialog_units.h"
#include "ui/model_dialog.h"

class QPlainTextEdit;

namespace varnok64 {

class CButtonEx;
class CPictureEx;
class CSecureStatic;
class CXColorStatic;

class CTryFirmView final : public ModelDialog {
  Q_OBJECT

 public:
  explicit CTryFirmView(CTryFirm& model, QWidget* parent = nullptr);
  ~CTryFirmView() override;

  // The control with a template id (statics, 1001, 1021, 1030, 1036, 1, 2).
  QWidget* Control(int id) const;
  CButtonEx* OkButton() const { return ok_; }
  CButtonEx* CancelButton() const { return cancel_; }
  CPictureEx* Picture() const { return picture_; }
  // Vertical positions (pixels) of the separator lines.
  const std::vector<int>& Separators() const { return separators_; }
  const DialogUnits& Units() const { return units_; }

 protected:
  void Sync() override;
  void LayOut() override;
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

 private:
  CTryFirm& firm_;
  QFont dialogFont_;
  DialogUnits units_;
  std::map<int, CXColorStatic*> statics_;
  QPlainTextEdit* email_ = nullptr;
  CSecureStatic* account_ = nullptr;
  CPictureEx* picture_ = nullptr;
  CButtonEx* ok_ = nullptr;
  CButtonEx* cancel_ = nullptr;
  std::vector<int> separators_;
  bool laidOut_ = false;
};

}  // namespace varnok64
