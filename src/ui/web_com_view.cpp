/*
 * Presents a CWebComDlg form: a title, up to kWebComMaxFields rows, a graphic keyboard, a
 * countdown, and OK and Cancel. Each row holds a label and three alternative value widgets: a
 * protected display, a drop-down list and a line edit. The constructor creates every row hidden;
 * LayOut shows and places only the form's FieldCount rows and sizes the window around the
 * keyboard. Sync picks the value widget each row shows and copies texts and selections. Each model
 * change from a widget or the keyboard goes through Event, which runs it only while the dialog is
 * open and then re-syncs.
 */
#include "ui/web_com_view.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>
#include <tuple>

#include "ui/graphic_keyboard_view.h"
#include "ui/qt_customer_ui.h"
#include "widgets/button_ex.h"
#include "widgets/fonts.h"
#include "widgets/secure_static.h"
#include "widgets/x_color_static.h"

namespace varnok64 {
namespace {

QString ToQString(WStringView text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Copies the QString's UTF-16 units into a WString of the same length.
WString FromQString(const QString& text) {
  return WString(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

// Positions and sizes in dialog units.
constexpr int kLeft = 10;
constexpr int kWidth = 335;
constexpr int kTitleTop = 7;
constexpr int kRowsTop = 26;
// Row r starts at 26 + 17r units, so row 2 starts at 60. Rows are 13 units tall, leaving 4 units
// between them.
constexpr int kRowPitch = 17;
constexpr int kRowHeight = 13;
constexpr int kLabelWidth = 95;
constexpr int kValueLeft = 110;
constexpr int kValueWidth = 215;
constexpr int kGap = 6;
constexpr int kCountdownHeight = 12;
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 14;

const QColor kButtonColour(254, 237, 226);
const QColor kCountdownColour(255, 0, 0);

}  // namespace

CWebComView::CWebComView(CWebComDlg& model, QWidget* parent)
    : ModelDialog(model, parent),
      form_(model),
      dialogFont_(MakePointFont(kFontMingLiU, 10, QFont::Normal, nullptr)),
      units_(dialogFont_) {
  setWindowTitle(ToQString(kWebComTemplateCaption));
  setFont(dialogFont_);
  // The labels take the window's own background colour.
  const QColor background = palette().color(QPalette::Window);

  title_ = new CXColorStatic(this);
  title_->SetBkColor(background);
  title_->SetFont(kFontMingLiU, 12, false);
  title_->SetBold();
  countdown_ = new CXColorStatic(this);
  countdown_->SetBkColor(background);
  countdown_->SetFont(kFontMingLiU, 10, false);
  countdown_->m_crTextColor = kCountdownColour;

  // Every possible row is created up front; LayOut shows labels only for the form's fields, and
  // Sync chooses a value widget per row.
  rows_.resize(kWebComMaxFields);
  for (Row& row : rows_) {
    row.label = new CXColorStatic(this);
    row.label->SetBkColor(background);
    row.label->SetFont(kFontMingLiU, 10, false);
    row.display = new CSecureStatic(this);
    row.display->SetBackColor(QColor(255, 255, 255));
    row.display->m_crText = QColor(0, 0, 0);
    row.display->SetFontVerdana();
    row.list = new QComboBox(this);
    row.edit = new QLineEdit(this);
    row.edit->setFont(dialogFont_);
    for (QWidget* w : {static_cast<QWidget*>(row.label), static_cast<QWidget*>(row.display),
                       static_cast<QWidget*>(row.list), static_cast<QWidget*>(row.edit)}) {
      // The filter lets eventFilter map focus, clicks and key presses on any of a row's widgets
      // back to that row through RowOf.
      w->installEventFilter(this);
      w->hide();
    }
    QComboBox* list = row.list;
    // The row is looked up from the widget when the signal fires; index -1, meaning no item, is
    // ignored.
    connect(list, &QComboBox::activated, this, [this, list](int index) {
      const int r = RowOf(list);
      if (index >= 0) Event([&] { form_.SelectItem(r, static_cast<std::size_t>(index)); });
    });
    QLineEdit* edit = row.edit;
    // textEdited is emitted only for the customer's edits, not for setText in Sync or LayOut, so
    // the model's own text does not loop back as an edit.
    connect(edit, &QLineEdit::textEdited, this, [this, edit](const QString& text) {
      const int r = RowOf(edit);
      WString value = FromQString(text);
      Event([&] { form_.SetEditText(r, value); });
      // WipeText is applied to the local copy once the model has taken it.
      WipeText(value);
    });
  }

  // Keyboard commands reach OnCommand through Event, just as the widget handlers do.
  keyboard_ = new CGraphicKeyboardView(form_.Keyboard(), this,
                                       [this](int id) { Event([&] { form_.OnCommand(id); }); });

  std::tie(ok_, cancel_) = MakeOkCancel(kButtonColour, dialogFont_);
  ok_->setText(QStringLiteral("確定"));
  cancel_->setText(QStringLiteral("取消"));
  ok_->setEnabled(false);
}

// The edits stop reporting to this filter and are cleared before the members go. clear emits no
// textEdited, so no model call follows.
CWebComView::~CWebComView() {
  for (Row& row : rows_) {
    row.edit->removeEventFilter(this);
    row.edit->clear();
  }
}

// Both steps check Ended: nothing reaches a model that has finished, and a call that ends the
// dialog leaves the widgets unsynced.
void CWebComView::Event(const std::function<void()>& event) {
  if (Ended()) return;
  event();
  if (!Ended()) Sync();
}

// A linear search over every row, unused ones included; it returns -1 for any other widget, such
// as the keyboard or the buttons.
int CWebComView::RowOf(QObject* widget) const {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const Row& row = rows_[i];
    if (widget == row.label || widget == row.display || widget == row.list || widget == row.edit) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

QWidget* CWebComView::Control(int id) const {
  if (id == kWebComTitleId) return title_;
  if (id == kWebComCountdownId) return countdown_;
  if (id == kIdOk) return ok_;
  if (id == kIdCancel) return cancel_;
  // Row ids resolve only for rows below FieldCount, so the ids of unused rows give null.
  for (int r = 0; r < form_.FieldCount() && r < kWebComMaxFields; ++r) {
    const Row& row = rows_[static_cast<std::size_t>(r)];
    if (id == WebComLabelId(r)) return row.label;
    if (id == WebComDisplayId(r)) return row.display;
    if (id == WebComListId(r)) return row.list;
    if (id == WebComEditId(r)) return row.edit;
  }
  return nullptr;
}

// The width is the larger of the 335-unit template width and the keyboard's pixel width plus both
// margins, so a wide keyboard widens the dialog. The keyboard is centred, and the countdown and
// buttons follow below it in pixels.
void CWebComView::LayOut() {
  title_->setGeometry(units_.Rect(kLeft, kTitleTop, kWidth - 2 * kLeft, kRowHeight));
  const int count = std::min(form_.FieldCount(), kWebComMaxFields);
  for (int r = 0; r < count; ++r) {
    Row& row = rows_[static_cast<std::size_t>(r)];
    const WebComField& field = form_.Field(r);
    const int top = kRowsTop + r * kRowPitch;
    row.label->setGeometry(units_.Rect(kLeft, top, kLabelWidth, kRowHeight));
    row.label->show();
    const QRect value = units_.Rect(kValueLeft, top, kValueWidth, kRowHeight);
    for (QWidget* w : {static_cast<QWidget*>(row.display), static_cast<QWidget*>(row.list),
                       static_cast<QWidget*>(row.edit)}) {
      w->setGeometry(value);
    }
    // A positive defaultValue, capped at kKeyboardFieldChars, sets the display's cell count; 0 or
    // less gives 24 cells.
    row.display->m_nCells = field.defaultValue > 0 ? std::min(field.defaultValue, kKeyboardFieldChars) : 24;
    row.edit->setMaxLength(static_cast<int>(form_.EditLimit(r)));
    // Secret fields echo as password characters.
    if (field.Secret()) row.edit->setEchoMode(QLineEdit::Password);
    if (field.type == u'3') {
      // Digits only: no paste from a context menu or by dropping text.
      row.edit->setContextMenuPolicy(Qt::NoContextMenu);
      row.edit->setAcceptDrops(false);
    }
    row.edit->setText(ToQString(field.edit));
    // Only drop-down fields refill the list, showing each item's ItemDisplay text.
    if (field.DropDown()) {
      row.list->clear();
      for (const WString& item : field.list.items) row.list->addItem(ToQString(ItemDisplay(item)));
      row.list->setEnabled(field.listEnabled);
    }
  }
  const int rowsBottom = kRowsTop + count * kRowPitch;
  // Example: with 3 fields the rows end at 26 + 51 = 77 units, so the keyboard starts at 83 units,
  // converted to pixels.
  const int keyboardTop = units_.Y(rowsBottom + kGap);
  const int width = std::max(units_.X(kWidth), keyboard_->width() + 2 * units_.X(kLeft));
  keyboard_->move((width - keyboard_->width()) / 2, keyboardTop);
  const int countdownTop = keyboardTop + keyboard_->height() + units_.Y(kGap);
  countdown_->setGeometry(units_.X(kLeft), countdownTop, width - 2 * units_.X(kLeft),
                          units_.Y(kCountdownHeight));
  const int buttonsTop = countdownTop + units_.Y(kCountdownHeight + kGap);
  const int buttonWidth = units_.X(kButtonWidth);
  // The buttons sit 20 units either side of the centre line.
  ok_->setGeometry(width / 2 - buttonWidth - units_.X(20), buttonsTop, buttonWidth, units_.Y(kButtonHeight));
  cancel_->setGeometry(width / 2 + units_.X(20), buttonsTop, buttonWidth, units_.Y(kButtonHeight));
  setFixedSize(width, buttonsTop + units_.Y(kButtonHeight + kGap + 1));
}

void CWebComView::Sync() {
  setWindowTitle(ToQString(form_.Caption()));
  title_->setText(ToQString(form_.Title()));
  countdown_->setText(ToQString(form_.CountdownText()));
  countdown_->setVisible(form_.CountdownVisible());
  const CGraphicKeyboard& keys = form_.Keyboard();
  const int count = std::min(form_.FieldCount(), kWebComMaxFields);
  for (int r = 0; r < count; ++r) {
    Row& row = rows_[static_cast<std::size_t>(r)];
    const WebComField& field = form_.Field(r);
    row.label->setText(ToQString(field.name));
    const WebComControl control = form_.ValueControl(r);
    // ValueControl decides which of the list, edit and display shows; any other value leaves all
    // three hidden.
    row.list->setVisible(control == WebComControl::List);
    row.edit->setVisible(control == WebComControl::Edit);
    row.display->setVisible(control == WebComControl::Display);
    // The list index moves only when it differs from field.selected and selected is within the
    // list's count.
    if (control == WebComControl::List && row.list->currentIndex() != static_cast<int>(field.selected) &&
        field.selected < static_cast<std::size_t>(row.list->count())) {
      row.list->setCurrentIndex(static_cast<int>(field.selected));
    }
    const QString edit = ToQString(field.edit);
    // Rewriting only on a difference keeps the cursor where the customer left it.
    if (row.edit->text() != edit) row.edit->setText(edit);
    const KeyboardDisplay& display = keys.Display(r);
    // Displays are always protected and share the keyboard's display offset; row r shows keyboard
    // display r.
    row.display->m_bProtected = true;
    row.display->m_nKeyOffset = keys.DisplayOffset();
    const QString shown = ToQString(display.text);
    if (row.display->text() != shown || row.display->Mode() != display.mode) {
      row.display->SetTextAndMode(shown, display.mode);
    }
  }
  keyboard_->Sync();
  ok_->setEnabled(form_.OkEnabled());
}

bool CWebComView::eventFilter(QObject* watched, QEvent* event) {
  const int r = RowOf(watched);
  // Widgets belonging to no row, or to a row beyond FieldCount, go to the base filter unhandled.
  if (r < 0 || r >= form_.FieldCount()) return ModelDialog::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::FocusIn: {
      // Only the customer's own moves activate a row: the focus Qt gives the
      // first control when the window opens leaves the form's first field active.
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      const bool customer = reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason ||
                            reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
      // Focus activates the row only on the list or edit; the label and the display activate it on
      // mouse release instead.
      if (customer && (watched == rows_[static_cast<std::size_t>(r)].list ||
                       watched == rows_[static_cast<std::size_t>(r)].edit)) {
        Event([&] { form_.ActivateRow(r); });
      }
      break;
    }
    case QEvent::MouseButtonRelease:
      if (watched == rows_[static_cast<std::size_t>(r)].label ||
          watched == rows_[static_cast<std::size_t>(r)].display) {
        Event([&] { form_.ActivateRow(r); });
      }
      break;
    case QEvent::KeyPress: {
      if (watched != rows_[static_cast<std::size_t>(r)].edit) break;
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) return true;
      // The whole clipboard text goes to AcceptPaste, and returning !accepted lets the edit paste
      // only what the model accepted. Once the dialog has ended, Event skips the call, accepted
      // stays true, and the edit pastes.
      if (key->matches(QKeySequence::Paste)) {
        const QClipboard* clipboard = QApplication::clipboard();
        const QString text = clipboard != nullptr ? clipboard->text() : QString();
        bool accepted = true;
        Event([&] { accepted = form_.AcceptPaste(r, FromQString(text)); });
        return !accepted;
      }
      const QString text = key->text();
      // A single-character key the model rejects is consumed. Keys with no text or several
      // characters reach the edit unchecked, and this check runs outside Event, so no re-sync
      // follows.
      if (text.size() == 1 && !form_.AcceptEditCharacter(r, text.front().unicode())) return true;
      break;
    }
    default:
      break;
  }
  return ModelDialog::eventFilter(watched, event);
}

void RegisterWebComView() {
  // MakeDialogView then builds a CWebComView for any model of kind CWebComDlg, casting the model
  // to that type.
  RegisterDialogView("CWebComDlg", [](DialogModel& model, QWidget* parent) -> std::unique_ptr<ModelDialog> {
    return std::make_unique<CWebComView>(static_cast<CWebComDlg&>(model), parent);
  });
}

}  // namespace varnok64
