/*
 * Builds and drives the Qt keyboard widget for a CGraphicKeyboard model. The constructor creates
 * the shaded keys, the radios and the hint, wires every click through Command to the sink, then
 * calls LayOut once and Sync. LayOut fixes the pixel geometry and gives each key a random shade.
 * Sync copies captions, key offsets, the case check, key visibility and the radio choice from the
 * model, and moves the function keys when letters are hidden. keys_ maps control ids to buttons
 * and is the lookup behind Control and Key.
 */
#include "ui/graphic_keyboard_view.h"

#include <QRadioButton>

#include "crypto/random.h"
#include "widgets/fonts.h"
#include "widgets/protected_text.h"
#include "widgets/x_color_static.h"
#include "widgets/x_shade_button.h"

namespace varnok64 {
namespace {

// Copies exactly text.size() UTF-16 units into a QString, so the view needs no terminator.
QString ToQString(WStringView text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Geometry in pixels: ten keys to a row.
constexpr int kKeyWidth = 34;
constexpr int kKeyHeight = 28;
constexpr int kGap = 4;
constexpr int kPitchX = kKeyWidth + kGap;
constexpr int kPitchY = kKeyHeight + kGap;
constexpr int kHintHeight = 20;
constexpr int kKeysTop = kHintHeight + 2 * kGap;
// Ten pitches less the trailing gap: 10*38-4 = 376 pixels. Keys start at kKeysTop = 20+8 = 28, so
// the full-keyboard height set in LayOut is 28+4*32-4 = 152.
constexpr int kWidth = 10 * kPitchX - kGap;

// Colours are in color-ref order as read by FromColorRef, with red in the low byte, as the red
// 0x0000FF shows.
constexpr std::uint32_t kCharacterTint = 0xF5DB89;  // light blue
constexpr std::uint32_t kFunctionTint = 0x0000FF;   // red

// A value from 0 to range-1, taken from one random byte.
int Noise(int range) { return GenerateRandomByte() % range; }

}  // namespace

CGraphicKeyboardView::CGraphicKeyboardView(CGraphicKeyboard& model, QWidget* parent, CommandSink sink)
    : QWidget(parent), model_(model), sink_(std::move(sink)) {
  if (!sink_) {
    // Without a sink from the caller, the view changes the model itself, and redraws and signals
    // only when OnCommand reports a change.
    sink_ = [this](int id) {
      if (model_.OnCommand(id)) {
        Sync();
        emit Changed();
      }
    };
  }
  for (int key = 0; key < kKeyboardCharacterKeys; ++key) {
    auto* button = new CxShadeButton(this);
    button->m_nCaptionMode = 0;  // the window text is a protected caption
    button->SetTextFont(kFontVerdana, 16, 700);
    button->setFocusPolicy(Qt::NoFocus);  // mouse only
    // Character keys take consecutive ids from kKeyboardFirstDigitId, digits first and then
    // letters; LayOut and Sync count on that order.
    keys_[kKeyboardFirstDigitId + key] = button;
  }
  const struct {
    int id;
    const char16_t* caption;
  } functions[] = {{kKeyboardCorrectId, kKeyboardCorrectCaption},
                   {kKeyboardClearId, kKeyboardClearCaption},
                   {kKeyboardCaseId, kKeyboardCaseCaption}};
  for (const auto& f : functions) {
    auto* button = new CxShadeButton(this);
    button->setText(ToQString(f.caption));
    button->SetTextFont(kFontMingLiU, 12, 400);
    button->setFocusPolicy(Qt::NoFocus);
    keys_[f.id] = button;
  }
  // The case key toggles and shows whether small letters are on; Sync sets its check from the
  // model.
  keys_[kKeyboardCaseId]->m_nCheckMode = CxShadeButton::kCheckBox;

  ordinary_ = new QRadioButton(ToQString(kKeyboardOrdinaryCaption), this);
  graphic_ = new QRadioButton(ToQString(kKeyboardGraphicCaption), this);
  hint_ = new CXColorStatic(this, kStaticLeft | kStaticCenterImage);
  hint_->SetFont(kFontMingLiU, 10, false);
  hint_->m_crTextColor = QColor(0, 0, 128);
  for (QRadioButton* radio : {ordinary_, graphic_})
    radio->setFont(MakePointFont(kFontMingLiU, 10, QFont::Normal, this));

  for (auto& [id, button] : keys_) {
    // id is copied into the capture because a structured binding cannot be captured by a lambda
    // before C++20.
    connect(button, &QAbstractButton::clicked, this, [this, id = id] { Command(id); });
  }
  connect(ordinary_, &QRadioButton::clicked, this, [this] { Command(kKeyboardOrdinaryRadioId); });
  connect(graphic_, &QRadioButton::clicked, this, [this] { Command(kKeyboardGraphicRadioId); });
  LayOut();
  Sync();
}

CGraphicKeyboardView::~CGraphicKeyboardView() = default;

void CGraphicKeyboardView::LayOut() {
  const QColor background = palette().color(QPalette::Window);
  hint_->SetBkColor(background);
  hint_->setGeometry(0, kGap, 5 * kPitchX, kHintHeight);
  ordinary_->setGeometry(5 * kPitchX, kGap, 5 * kPitchX / 2, kHintHeight);
  graphic_->setGeometry(5 * kPitchX + 5 * kPitchX / 2, kGap, 5 * kPitchX / 2, kHintHeight);

  auto place = [&](int id, int column, int row, int width) {
    CxShadeButton* button = keys_.at(id);
    button->setGeometry(column * kPitchX, kKeysTop + row * kPitchY, width, kKeyHeight);
  };
  // Digits fill row 0. The 26 letters fill rows 1 and 2 and the first six columns of row 3 (letter
  // 25 goes to column 5, row 3), which leaves columns 6 to 9 for the function keys.
  for (int key = 0; key < kKeyboardDigitKeys; ++key) place(kKeyboardFirstDigitId + key, key, 0, kKeyWidth);
  for (int letter = 0; letter < 26; ++letter) {
    place(kKeyboardFirstLetterId + letter, letter % 10, 1 + letter / 10, kKeyWidth);
  }
  PlaceFunctionKeys(3);
  setFixedSize(kWidth, kKeysTop + 4 * kPitchY - kGap);

  // Faces are built for the laid-out size: a random hue per key.
  for (auto& [id, button] : keys_) {
    const bool digit = id < kKeyboardFirstLetterId;
    const bool character = id < kKeyboardCorrectId;
    // Digit keys vary by up to 15 in green and red, the other keys by up to 31 and 19. Function
    // keys (ids from kKeyboardCorrectId) get the second tint.
    const int green = digit ? Noise(16) : Noise(32);
    const int red = digit ? Noise(16) : Noise(20);
    button->SetShade(CxShadeButton::kShadeSoft, 8, 20, 5,
                     FromColorRef(character ? kCharacterTint : kFunctionTint), 20, green, red);
  }
}

void CGraphicKeyboardView::PlaceFunctionKeys(int row) {
  // "更正", "清除" and the wider "大/小寫" share the last four columns of the row.
  const int width = 42;
  const int ids[] = {kKeyboardCorrectId, kKeyboardClearId, kKeyboardCaseId};
  for (int i = 0; i < 3; ++i) {
    // For the three keys, x is 228, 274 and 320. The last key is widened to the right edge:
    // 376-320 = 56 pixels.
    const int x = 6 * kPitchX + i * (width + kGap);
    keys_.at(ids[i])->setGeometry(x, kKeysTop + row * kPitchY, i == 2 ? kWidth - x : width, kKeyHeight);
  }
}

void CGraphicKeyboardView::Sync() {
  for (int key = 0; key < kKeyboardCharacterKeys; ++key) {
    CxShadeButton* button = keys_.at(kKeyboardFirstDigitId + key);
    const QString caption = ToQString(model_.KeyCaption(key));
    // setText runs only when the caption or the offset changed, so an unchanged key is left alone
    // on every Sync.
    if (button->text() != caption || button->m_nKeyOffset != model_.KeyOffset(key)) {
      button->m_nKeyOffset = model_.KeyOffset(key);
      button->setText(caption);
    }
  }
  keys_.at(kKeyboardCaseId)->SetCheck(model_.SmallLetters());

  const KeyboardShow show = model_.Show();
  const bool digits = show.keys != KeyboardKeys::Hidden;
  const bool letters = show.keys == KeyboardKeys::All;
  for (auto& [id, button] : keys_) {
    // The case key shows and hides with the letters; digits and function keys show whenever the
    // keys are not Hidden.
    const bool letterKey = (id >= kKeyboardFirstLetterId && id < kKeyboardCorrectId) || id == kKeyboardCaseId;
    button->setVisible(letterKey ? letters : digits);
  }
  // Without letters the function keys move up under the digits.
  PlaceFunctionKeys(letters ? 3 : 1);
  ordinary_->setVisible(show.radios);
  graphic_->setVisible(show.radios);
  // One radio is checked, following the graphic flag of the active field.
  const bool onGraphic = model_.GraphicFlag(model_.ActiveField());
  (onGraphic ? graphic_ : ordinary_)->setChecked(true);
  hint_->setText(ToQString(model_.Hint()));
}

QWidget* CGraphicKeyboardView::Control(int id) const {
  // Keys are looked up first, then the radios and the hint; any other id gives null.
  if (auto it = keys_.find(id); it != keys_.end()) return it->second;
  switch (id) {
    case kKeyboardOrdinaryRadioId:
      return ordinary_;
    case kKeyboardGraphicRadioId:
      return graphic_;
    case kKeyboardHintId:
      return hint_;
    default:
      return nullptr;
  }
}

CxShadeButton* CGraphicKeyboardView::Key(int keyIndex) const {
  // keyIndex counts from the first digit key; an index outside the created keys gives null.
  auto it = keys_.find(kKeyboardFirstDigitId + keyIndex);
  return it == keys_.end() ? nullptr : it->second;
}

void CGraphicKeyboardView::Command(int id) { sink_(id); }

}  // namespace varnok64
