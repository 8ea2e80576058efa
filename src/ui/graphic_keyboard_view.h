#pragma once
// The Qt view of the graphic keyboard: 36 shaded character keys whose
// captions stay protected until each key paints itself, the keys "更正",
// "清除" and "大/小寫", the two radio buttons that switch a field between the
// graphic and the ordinary keyboard, and the hint line. The view shows and
// hides keys as the model says for the active field.
//
// A click on a keyboard control goes to the command sink with the control's
// id. The default sink hands it to the model, redraws and emits Changed();
// a dialog that owns the keyboard passes its own sink (its model forwards
// the command) and calls Sync() after every event.

#include <QWidget>
#include <functional>
#include <map>

#include "dialogs/graphic_keyboard.h"

class QRadioButton;

namespace varnok64 {

class CxShadeButton;
class CXColorStatic;

class CGraphicKeyboardView final : public QWidget {
  Q_OBJECT

 public:
  using CommandSink = std::function<void(int id)>;

  explicit CGraphicKeyboardView(CGraphicKeyboard& model, QWidget* parent = nullptr, CommandSink sink = {});
  ~CGraphicKeyboardView() override;

  // Captions, key visibility, the radios and the hint from the model.
  void Sync();

  // The control with a template id: a key (1042..1080), a radio (1037,
  // 1038) or the hint line (1032); null for other ids.
  QWidget* Control(int id) const;
  CxShadeButton* Key(int keyIndex) const;

 signals:
  // The model changed through one of the keyboard's controls.
  void Changed();

 private:
  void Command(int id);
  void LayOut();
  void PlaceFunctionKeys(int row);

  CGraphicKeyboard& model_;
  CommandSink sink_;
  std::map<int, CxShadeButton*> keys_;  // by control id
  QRadioButton* ordinary_ = nullptr;
  QRadioButton* graphic_ = nullptr;
  CXColorStatic* hint_ = nullptr;
};

}  // namespace varnok64
