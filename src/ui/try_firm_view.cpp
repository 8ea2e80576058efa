/*
 * Shows a CTryFirm model as a fixed-size white dialog with labelled rows, a protected account
 * field, a read-only e-mail box, an animated picture, a countdown, and OK and Cancel. The
 * constructor creates every widget, giving most of them their template geometry. LayOut then
 * places only the rows the model marks visible, closes the gaps left by hidden rows, and records
 * separator heights for paintEvent to draw. Sync copies the texts, the account field's protection
 * and OK's enabled state from the model, and Control maps template ids to widgets for both.
 */
#include "ui/try_firm_view.h"

#include <QPainter>
#include <QPlainTextEdit>
#include <algorithm>
#include <array>
#include <tuple>

#include "widgets/button_ex.h"
#include "widgets/fonts.h"
#include "widgets/picture_ex.h"
#include "widgets/secure_static.h"
#include "widgets/x_color_static.h"

namespace varnok64 {
namespace {

QString ToQString(const WString& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Template positions and sizes in dialog units.
constexpr int kLeft = 7;
constexpr int kValueLeft = 89;
constexpr int kLabelWidth = 73;
constexpr int kValueWidth = 207;
constexpr int kRowHeight = 15;
constexpr int kAccountHeight = 12;
constexpr int kRight = 296;  // right edge of the widest controls (7 + 289)
// Each row's pitch is the gap to the next top, or to kCountdownTop after the last row. That gives
// 20 units for most rows, 40 for index 6 and 25 for the last.
constexpr std::array<int, 8> kRowTops = {77, 97, 117, 137, 157, 177, 197, 237};
constexpr int kCountdownTop = 262;
constexpr int kButtonsTop = 308;
// The edit 1001: one, two or three lines (the template's size) by the length of slot 17.
constexpr std::array<int, 3> kEmailHeights = {15, 24, 33};

constexpr int kTryFirmAnimation = 207;  // resource of type "GIF"

const QColor kWhite(255, 255, 255);
const QColor kButtonColour(254, 237, 226);

}  // namespace

CTryFirmView::CTryFirmView(CTryFirm& model, QWidget* parent)
    : ModelDialog(model, parent),
      firm_(model),
      dialogFont_(MakePointFont(kFontMingLiU, 10, QFont::Normal, nullptr)),
      units_(dialogFont_) {
  setWindowTitle(QString::fromUtf16(kTryFirmTitle));
  setFont(dialogFont_);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, kWhite);
  setPalette(pal);
  setAutoFillBackground(true);

  // Each label is registered in statics_ under its id, with black text on white. Row labels get a
  // top of 0 here because LayOut places them.
  auto makeStatic = [&](int id, int x, int y, int w, int h) {
    auto* label = new CXColorStatic(this);
    label->SetBkColor(kWhite);
    label->m_crTextColor = QColor(0, 0, 0);
    label->SetFont(kFontMingLiU, 10, false);
    label->setGeometry(units_.Rect(x, y, w, h));
    statics_[id] = label;
    return label;
  };
  CXColorStatic* heading = makeStatic(1011, kLeft, 4, 227, 11);
  heading->SetBold();
  heading->SetFont(kFontMingLiU, 14, false);
  makeStatic(1012, kLeft, 20, 227, 24);
  makeStatic(1013, kLeft, 47, 226, 24);
  // Each row adds a label and, except in the account field and e-mail rows, a value static. Those
  // two values are the dedicated widgets created below, which Control returns.
  for (const TryFirmRow& row : kTryFirmRows) {
    makeStatic(row.label, kLeft, 0, kLabelWidth, kRowHeight);
    if (row.value != kTryFirmAccountField && row.value != kTryFirmEmailEdit) {
      makeStatic(row.value, kValueLeft, 0, kValueWidth, kRowHeight);
    }
  }
  CXColorStatic* countdown = makeStatic(kTryFirmCountdown, kLeft, kCountdownTop, 289, 39);
  countdown->SetFont(kFontMingLiU, 18, false);

  account_ = new CSecureStatic(this);
  account_->SetBackColor(kWhite);
  account_->m_crText = QColor(0, 0, 0);
  account_->SetFontBold(dialogFont_);

  // The e-mail row only shows what the page sent; nothing reads it back.
  email_ = new QPlainTextEdit(this);
  email_->setReadOnly(true);
  email_->setFont(dialogFont_);
  email_->setFrameShape(QFrame::Box);
  email_->setLineWidth(1);
  email_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  email_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QPalette editPal = email_->palette();
  editPal.setColor(QPalette::Base, kWhite);
  email_->setPalette(editPal);

  picture_ = new CPictureEx(this);
  picture_->move(units_.X(235), units_.Y(0));
  // The animation is loaded once; showEvent draws it when it is not playing, and done stops it.
  picture_->Load(kTryFirmAnimation, QStringLiteral("GIF"));

  std::tie(ok_, cancel_) = MakeOkCancel(kButtonColour, dialogFont_);
  ok_->setText(QStringLiteral("確定"));
  cancel_->setText(QStringLiteral("取消"));
  // OK stays disabled until Sync applies OkEnabled.
  ok_->setEnabled(false);
}

CTryFirmView::~CTryFirmView() = default;

QWidget* CTryFirmView::Control(int id) const {
  // statics_ is searched first, so a static registered under one of the switch's ids would be
  // returned instead of that widget.
  if (auto it = statics_.find(id); it != statics_.end()) return it->second;
  switch (id) {
    case kTryFirmEmailEdit:
      return email_;
    case kTryFirmAccountField:
      return account_;
    case kTryFirmPicture:
      return picture_;
    case kIdOk:
      return ok_;
    case kIdCancel:
      return cancel_;
    default:
      return nullptr;
  }
}

// Walks the rows in template order with a running top; a row with neither part visible is skipped,
// so later rows rise by its pitch. Example: with the second row hidden, the third row is placed at
// 97 instead of 117.
void CTryFirmView::LayOut() {
  separators_.clear();
  int top = kRowTops[0];
  bool anyRow = false;
  for (std::size_t i = 0; i < kTryFirmRows.size(); ++i) {
    const TryFirmRow& row = kTryFirmRows[i];
    QWidget* label = Control(row.label);
    // Both ids of every row must resolve to a widget, since the setVisible calls below do not
    // check for null.
    QWidget* value = Control(row.value);
    const bool showLabel = firm_.IsVisible(row.label);
    const bool showValue = firm_.IsVisible(row.value);
    label->setVisible(showLabel);
    value->setVisible(showValue);
    if (!showLabel && !showValue) continue;  // the rows below move up

    int valueHeight = kRowHeight;
    int pitch = (i + 1 < kRowTops.size() ? kRowTops[i + 1] : kCountdownTop) - kRowTops[i];
    if (row.value == kTryFirmAccountField) valueHeight = kAccountHeight;
    if (row.value == kTryFirmEmailEdit) {
      // The e-mail height follows LastRowsStep, clamped to 0 to 2. The pitch shrinks by whatever
      // that saves against the three-line size, so step 0 gives a 15-unit box and takes 33 - 15 =
      // 18 units off the pitch.
      valueHeight = kEmailHeights[static_cast<std::size_t>(std::clamp(firm_.LastRowsStep(), 0, 2))];
      pitch -= kEmailHeights.back() - valueHeight;
    }
    label->setGeometry(units_.Rect(kLeft, top, kLabelWidth, kRowHeight));
    value->setGeometry(units_.Rect(kValueLeft, top, kValueWidth, valueHeight));
    if (firm_.DrawsRowSeparators()) separators_.push_back(units_.Y(top - 3));
    anyRow = true;
    top += pitch;
  }
  if (anyRow && firm_.DrawsRowSeparators()) separators_.push_back(units_.Y(top - 3));

  // Without rows the countdown takes the first row's place.
  const int countdownTop = anyRow ? top : kRowTops[0];
  Control(kTryFirmCountdown)->setGeometry(units_.Rect(kLeft, countdownTop, 289, 39));
  // The buttons keep the template's distance of 308 - 262 = 46 units below the countdown's top.
  const int buttonsTop = countdownTop + (kButtonsTop - kCountdownTop);
  ok_->setGeometry(units_.Rect(73, buttonsTop, 50, 14));
  cancel_->setGeometry(units_.Rect(176, buttonsTop, 50, 14));
  // The width is 296 + 7 = 303 units, one margin beyond the right edge; the height ends 7 units
  // below the buttons.
  setFixedSize(units_.X(kRight + kLeft), units_.Y(buttonsTop + 14 + 7));
  laidOut_ = true;
}

void CTryFirmView::Sync() {
  for (auto& [id, label] : statics_) {
    // The countdown static takes CountdownText, and every other static takes ControlText for its
    // id.
    label->setText(ToQString(id == kTryFirmCountdown ? firm_.CountdownText() : firm_.ControlText(id)));
  }
  const QString email = ToQString(firm_.ControlText(kTryFirmEmailEdit));
  // Rewriting the box only when its text differs keeps its scroll position.
  if (email_->toPlainText() != email) email_->setPlainText(email);
  account_->m_bProtected = firm_.AccountFieldProtected();
  account_->m_nKeyOffset = firm_.AccountFieldKeyOffset();
  const QString accountText = ToQString(firm_.AccountFieldText());
  if (account_->text() != accountText || account_->Mode() != firm_.AccountFieldMode()) {
    account_->SetTextAndMode(accountText, firm_.AccountFieldMode());
  }
  ok_->setEnabled(firm_.OkEnabled());
}

// Draws the separators over the base painting, from kLeft to kRight; the y values are already in
// pixels from LayOut.
void CTryFirmView::paintEvent(QPaintEvent* event) {
  ModelDialog::paintEvent(event);
  if (separators_.empty()) return;
  QPainter painter(this);
  painter.setPen(QPen(QColor(0, 0, 0), 1));
  for (int y : separators_) painter.drawLine(units_.X(kLeft), y, units_.X(kRight), y);
}

void CTryFirmView::showEvent(QShowEvent* event) {
  ModelDialog::showEvent(event);
  // Showing the dialog draws the picture unless it is already playing.
  if (!picture_->IsPlaying()) picture_->Draw();
}

void CTryFirmView::done(int result) {
  // The animation stops before the base closes the dialog with the result.
  picture_->Stop();
  ModelDialog::done(result);
}

}  // namespace varnok64
