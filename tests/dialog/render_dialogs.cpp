// Renders every mode of the confirmation dialog, samples of the widgets and the
// graphic keyboard to PNG files, to look at.  Usage: varnok64_render_dialogs <output dir>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "card/try_firm.h"
#include "dialog_fixtures.h"
#include "dialogs/graphic_keyboard.h"
#include "ui/graphic_keyboard_view.h"
#include "ui/trans_set_view.h"
#include "ui/try_firm_view.h"
#include "ui/web_com_view.h"
#include "widgets/button_ex.h"
#include "widgets/fonts.h"
#include "widgets/picture_ex.h"
#include "widgets/protected_text.h"
#include "widgets/secure_static.h"
#include "widgets/x_color_static.h"
#include "widgets/x_shade_button.h"

using namespace varnok64;

namespace {

// Grabs the widget, writes it as a PNG under name in dir, and prints wrote or FAILED with the
// path. It returns whether the write succeeded, so callers can AND it into their result.
bool Save(QWidget& widget, const QDir& dir, const QString& name) {
  const QString path = dir.filePath(name);
  const bool ok = widget.grab().save(path, "PNG");
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
  return ok;
}

// Protects clear text for a field at offset; if the fixture gives no value, the result is an empty
// QString and the widget shows an empty caption instead of stopping the run.
QString Protect(const QString& clear, int offset) {
  return testing::ProtectForField(clear, offset).value_or(QString());
}

bool RenderTryFirm(const QDir& dir) {
  using testing::kSampleAccount;
  using testing::kSampleAmount;
  using testing::kSampleInAccount;
  bool ok = true;
  // Each listed mode becomes one picture named by its number.
  const int modes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 23, 25, 26};
  for (int mode : modes) {
    // Every mode starts from a fresh sample message and account. Modes 1 and 6 use the in-account
    // as b; modes 2 and 7 replace the bank text in the message; modes 3 and 8 set c to the
    // in-account; mode 23 sets c to a composite string.
    WString message = testing::SampleMessage();
    Bstr b = WString(kSampleAccount);
    Bstr c;
    if (mode == 1 || mode == 6) b = WString(kSampleInAccount);
    if (mode == 2 || mode == 7) {
      const WString bank = u"測試銀行 (012)";
      message.replace(message.find(bank), bank.size(), u"1234 元");
    }
    if (mode == 3 || mode == 8) c = WString(kSampleInAccount);
    if (mode == 23) c = WString(u"0099887766554400 測試銀行%%012345$$customer@example.com");
    CTryFirm model(0, message, WString(kSampleAmount), b, c, mode);
    // The probe returns 0 on every call, so the dialog sees the same state throughout.
    model.SetProbe([] { return 0; });
    CTryFirmView view(model);
    // A view that ends at once is reported with its mode and result, counted as a failure, and
    // skipped, so the remaining modes still render.
    if (!view.Start()) {
      std::printf("mode %d ended at once with %d\n", mode, view.Result());
      ok = false;
      continue;
    }
    // No timer has run, so the current frame is rendered by hand to put the picture into the grab.
    view.Picture()->RenderCurrentFrame();
    // The mode is zero-padded to two digits, so mode 3 writes tryfirm_mode03.png and mode 23
    // writes tryfirm_mode23.png.
    ok = Save(view, dir, QStringLiteral("tryfirm_mode%1.png").arg(mode, 2, 10, QChar('0'))) && ok;
  }

  // Phase 2 of mode 3: the card was taken out and put back; OK is enabled.
  bool present = true;
  CTryFirm model(0, testing::SampleMessage(), WString(kSampleAmount), WString(kSampleAccount),
                 WString(kSampleInAccount), 3);
  // The lambda captures present by reference, so flipping present between timer calls changes what
  // every later probe returns.
  model.SetProbe([&] { return present ? 0 : static_cast<int32_t>(0x80100069u); });
  CTryFirmView view(model);
  if (view.Start()) {
    // Eight phase-1 timer expiries with the probe returning 0, eight with the other value, then
    // one more with 0 move the view into the state this picture captures.
    for (int i = 0; i < 8; ++i) view.TimerElapsed(kTryFirmPhase1Timer);
    present = false;
    for (int i = 0; i < 8; ++i) view.TimerElapsed(kTryFirmPhase1Timer);
    present = true;
    view.TimerElapsed(kTryFirmPhase1Timer);
    view.Picture()->RenderCurrentFrame();
    ok = Save(view, dir, QStringLiteral("tryfirm_mode03_phase2.png")) && ok;
  }
  return ok;
}

bool RenderWidgets(const QDir& dir) {
  // The widgets built below are parented to page, so page owns them and deletes them when the
  // function returns.
  QWidget page;
  page.resize(760, 560);
  page.setAutoFillBackground(true);
  QPalette pal = page.palette();
  pal.setColor(QPalette::Window, Qt::white);
  page.setPalette(pal);
  auto caption = [&](const QString& text, int x, int y) {
    auto* label = new QLabel(text, &page);
    label->setFont(MakePixelFont(kFontVerdana, 11));
    label->move(x, y);
  };

  // Shaded keys as the keyboard makes them: red and light-blue tints, random noise.
  caption(QStringLiteral("CxShadeButton: normal, noise 0/15/31, checked, disabled, focused, 1x1"), 10, 5);
  const struct {
    int x, green, red;
    std::uint32_t tint;
  } keys[] = {{10, 0, 0, 0x0000FF},
              {70, 15, 10, 0x0000FF},
              {130, 31, 19, 0x0000FF},
              {190, 0, 0, 0xF5DB89},
              {250, 15, 10, 0xF5DB89}};
  // n numbers the shaded keys 0 to 4. Key n shows the digit n protected at offset 3 + n and keeps
  // that offset in m_nKeyOffset, so with caption mode 0 it paints the clear digit; for example,
  // the key at x 130 shows "2" with offset 5.
  int n = 0;
  for (const auto& k : keys) {
    auto* key = new CxShadeButton(&page);
    key->setGeometry(k.x, 25, 50, 40);
    key->SetTextFont(kFontVerdana, 18, 700);
    key->SetShade(CxShadeButton::kShadeSoft, 8, 20, 5, FromColorRef(k.tint), 20, k.green, k.red);
    key->m_nCaptionMode = 0;
    key->m_nKeyOffset = 3 + n;
    key->setText(Protect(QString::number(n++), key->m_nKeyOffset));
  }
  // The remaining shaded buttons each show one state: checked in checkbox mode, disabled, the one
  // that gets focus before the page is shown, and a 1x1 button at the smallest size.
  auto* checked = new CxShadeButton(&page);
  checked->setGeometry(320, 25, 70, 40);
  checked->m_nCheckMode = CxShadeButton::kCheckBox;
  checked->SetTextFont(kFontMingLiU, 16, 400);
  checked->SetShade(CxShadeButton::kShadeSoft, 8, 20, 5, FromColorRef(0xF5DB89), 20, 5, 5);
  checked->setText(QStringLiteral("大寫"));
  checked->SetCheck(true);
  auto* disabled = new CxShadeButton(&page);
  disabled->setGeometry(400, 25, 70, 40);
  disabled->SetTextFont(kFontMingLiU, 16, 400);
  disabled->SetShade(CxShadeButton::kShadeSoft, 8, 20, 5, FromColorRef(0xF5DB89), 20, 5, 5);
  disabled->setText(QStringLiteral("清除"));
  disabled->setEnabled(false);
  auto* focused = new CxShadeButton(&page);
  focused->setGeometry(480, 25, 70, 40);
  focused->SetTextFont(kFontMingLiU, 16, 400);
  focused->SetShade(CxShadeButton::kShadeSoft, 8, 20, 5, FromColorRef(0x0000FF), 20, 5, 5);
  focused->setText(QStringLiteral("確定"));
  auto* tiny = new CxShadeButton(&page);
  tiny->setGeometry(560, 45, 1, 1);
  tiny->SetShade(CxShadeButton::kShadeSoft, 8, 20, 5, FromColorRef(0x0000FF), 20, 0, 0);

  caption(QStringLiteral("CButtonEx: enabled, disabled"), 10, 75);
  for (int i = 0; i < 2; ++i) {
    auto* button = new CButtonEx(&page);
    button->setGeometry(10 + i * 100, 95, 88, 26);
    button->setFont(MakePointFont(kFontMingLiU, 10, QFont::Normal, &page));
    button->SetBkColor(QColor(254, 237, 226));
    button->setText(i == 0 ? QStringLiteral("確定") : QStringLiteral("取消"));
    button->setEnabled(i == 0);
  }

  caption(QStringLiteral("CXColorStatic: left/wrap, centre, right+centre-image, bold 14pt"), 10, 130);
  const struct {
    unsigned style;
    const char* text;
    QColor bg;
  } statics[] = {{kStaticLeft, "左對齊，自動換行的文字，左對齊，自動換行的文字", QColor(255, 255, 255)},
                 {kStaticCenter, "置中文字", QColor(255, 250, 220)},
                 {kStaticRight | kStaticCenterImage, "靠右且垂直置中", QColor(220, 240, 255)}};
  // The three statics are placed 180 px apart, at x 10, 190 and 370, and the bold heading sits at
  // x 550.
  int x = 10;
  for (const auto& s : statics) {
    auto* label = new CXColorStatic(&page, s.style);
    label->setGeometry(x, 150, 170, 44);
    label->SetBkColor(s.bg);
    label->SetFont(kFontMingLiU, 10);
    label->setText(QString::fromUtf8(s.text));
    x += 180;
  }
  auto* heading = new CXColorStatic(&page);
  heading->setGeometry(550, 150, 200, 44);
  heading->SetBkColor(Qt::white);
  heading->SetBold();
  heading->SetFont(kFontMingLiU, 14);
  heading->setText(QStringLiteral("繳費：確認交易資料"));

  caption(QStringLiteral("CSecureStatic modes 0, 1, 3, 4, 5, 6, 7 (24 cells; protected offset 9)"), 10, 205);
  const struct {
    int mode;
    const char* text;
    bool protect;
  } fields[] = {{0, "0123456789012345", true},
                {1, "0123456789012345", true},
                {3, "****", false},
                {4, "0123456789012345", true},
                {5, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789AB", false},
                {6, "0099887766554433", false},
                {7, "0099887766554433", true}};
  // Seven rows, 36 px apart from y 225, end at y 441. Every field uses offset 9, and the texts
  // marked protect go through Protect with that same offset so they reveal correctly; the others
  // are passed clear.
  int y = 225;
  for (const auto& f : fields) {
    auto* field = new CSecureStatic(&page);
    field->setGeometry(30, y, 350, 30);
    field->SetBackColor(QColor(255, 255, 240));
    field->m_crText = Qt::black;
    field->m_bProtected = true;
    field->m_nKeyOffset = 9;
    field->SetFontVerdana();
    const QString text = QString::fromUtf8(f.text);
    field->SetTextAndMode(f.protect ? Protect(text, 9) : text, f.mode);
    caption(QString::number(f.mode), 10, y + 8);
    y += 36;
  }

  caption(QStringLiteral("Resource 207, frames 1 to 6"), 400, 205);
  // Each of the six iterations renders the current frame, copies it into a label, then disposes
  // and advances so the next iteration shows the following frame. The grid has three columns 122
  // px apart, so frame index 4 lands at (522, 347). If loading fails, no frames are added and the
  // function returns false.
  CPictureEx picture;
  bool ok = picture.Load(207, QStringLiteral("GIF"));
  for (int i = 0; ok && i < 6; ++i) {
    picture.RenderCurrentFrame();
    auto* frame = new QLabel(&page);
    frame->setPixmap(QPixmap::fromImage(picture.Surface()));
    frame->setGeometry(400 + (i % 3) * 122, 225 + (i / 3) * 122, 120, 120);
    picture.DisposeAndAdvance();
  }
  // Focus is set before show, and processEvents lets show, layout and focus take effect before the
  // page is grabbed.
  focused->setFocus();
  page.show();
  QApplication::processEvents();
  return Save(page, dir, QStringLiteral("widgets.png")) && ok;
}

// The graphic keyboard under two value displays: an account typed on it and a
// PIN shown as stars; once with the digits of the account field, once with
// all keys in small letters for the secret field.
bool RenderKeyboard(const QDir& dir) {
  bool ok = true;
  for (int secret = 0; secret < 2; ++secret) {
    CGraphicKeyboard model;
    // Field 0 receives ten key presses; after field 1 is activated it receives four more, with the
    // case toggled first on the second pass. Finally the field to picture is activated: field 0 on
    // the first pass, field 1 on the second.
    model.SetFields({{u'3', u'0', 16, 0}, {u'7', u'7', 12, 0}}, 0);
    for (int key : {4, 0, 9, 2, 7, 7, 1, 3, 5, 8}) model.PressKey(key, 0, 16);
    model.Activate(1);
    if (secret == 1) model.ToggleCase();
    for (int key : {12, 20, 3, 30}) model.PressKey(key, 1, 12);
    model.Activate(secret);
    QWidget page;
    page.setAutoFillBackground(true);
    QPalette pal = page.palette();
    pal.setColor(QPalette::Window, Qt::white);
    page.setPalette(pal);
    const char* labels[] = {"轉入帳號", "交易密碼"};
    for (int field = 0; field < 2; ++field) {
      auto* label = new CXColorStatic(&page, kStaticCenterImage);
      label->SetBkColor(Qt::white);
      label->SetFont(kFontMingLiU, 10);
      label->setText(QString::fromUtf8(labels[field]));
      label->setGeometry(10, 10 + field * 30, 80, 24);
      auto* value = new CSecureStatic(&page);
      value->setGeometry(95, 10 + field * 30, 280, 24);
      // Only the active field gets the yellow background.
      value->SetBackColor(field == model.ActiveField() ? QColor(255, 255, 210) : QColor(245, 245, 245));
      value->m_crText = Qt::black;
      value->m_bProtected = true;
      // The offset and cell count are taken from the model, so each CSecureStatic reveals exactly
      // the display text and mode the model produced for its field.
      value->m_nKeyOffset = model.DisplayOffset();
      value->m_nCells = model.Field(field).maxLength;
      value->SetFontVerdana();
      const KeyboardDisplay& shown = model.Display(field);
      value->SetTextAndMode(QString::fromUtf16(shown.text.data(), static_cast<qsizetype>(shown.text.size())),
                            shown.mode);
    }
    auto* keyboard = new CGraphicKeyboardView(model, &page);
    keyboard->move(10, 75);
    // The page is sized to the keyboard plus a 20 px margin across and 85 px down, which leaves
    // room for the two value rows above it at y 10 and 40.
    page.resize(keyboard->width() + 20, keyboard->height() + 85);
    page.show();
    QApplication::processEvents();
    ok = Save(page, dir,
              secret == 1 ? QStringLiteral("keyboard_letters.png") : QStringLiteral("keyboard_digits.png")) &&
         ok;
  }
  return ok;
}

// The common-account form: a list, a typed account, an edit box and a PIN.
bool RenderWebCom(const QDir& dir) {
  const WString descriptor =
      u"<Caption>常用轉入帳號 - 新增</Caption><Title>新增常用轉入帳號</Title><TimeOut>45</TimeOut>"
      u"<AtmNode Name=\"轉入銀行\" Type=\"0\" KeyType=\"0\">台灣銀行%%004;;土地銀行%%005</AtmNode>"
      u"<AtmNode Name=\"轉入帳號\" Type=\"3\" KeyType=\"3\" Default=\"16\">0012345678</AtmNode>"
      u"<AtmNode Name=\"帳號暱稱\" Type=\"5\" KeyType=\"2\">房租</AtmNode>"
      u"<AtmNode Name=\"晶片密碼\" Type=\"6\" KeyType=\"7\" Default=\"12\"></AtmNode>";
  CWebComDlg model(descriptor, std::nullopt, std::nullopt, 0);
  CWebComView view(model);
  // A view that fails to start ends this picture with false.
  if (!view.Start()) return false;
  view.show();
  QApplication::processEvents();
  // After the focus has settled on the first list: the customer clicks the PIN row.
  model.ActivateRow(3);
  for (int key : {0, 1, 2, 3}) model.OnCommand(kKeyboardFirstDigitId + key);
  view.Refresh();
  QApplication::processEvents();
  return Save(view, dir, QStringLiteral("webcom_form.png"));
}

// CTransSet: the keypad with digits typed and the last minute counting down,
// the computer keyboard with an e-mail notice, and the compact keypad-only form.
bool RenderTransSet(const QDir& dir) {
  const WString lists =
      u"<AtmNode "
      u"Name=\"約定帳號\">薪轉帳戶-甲%%0120||0000111122223333;;房租%%0120||0000222233334444</AtmNode>"
      u"<AtmNode Name=\"常用帳號\">房東%%0120||0000444455556666$$landlord@example.test</AtmNode>"
      u"<AtmNode Name=\"其它帳號\">012 測試銀行%%012;;998 本行%%998</AtmNode>";
  struct Picture {
    int keyType;
    const char* name;
  };
  bool ok = true;
  // KeyType 3, 5 and 0 each produce one picture from the same lists.
  for (const Picture& p : {Picture{3, "transset_keypad.png"}, Picture{5, "transset_keyboard.png"},
                           Picture{0, "transset_compact.png"}}) {
    const WString descriptor = u"<Caption>約定轉帳</Caption><TimeOut>75</TimeOut><KeyType>" +
                               Widen(std::to_string(p.keyType)) + u"</KeyType>" + lists;
    CTransSet model(descriptor, std::nullopt, std::nullopt, 0);
    CTransSetView view(model);
    // A view that fails to start returns false at once, so the remaining pictures are not made.
    if (!view.Start()) return false;
    // In graphic mode the digits are typed as key commands. Otherwise the account edit is focused
    // and characters are fed through OnChar into the account and e-mail edits.
    if (model.GraphicMode()) {
      for (int key : {0, 3, 5, 1}) model.OnCommand(kTransSetFirstDigitKey + key);
    } else {
      model.OnFocus(kTransSetAccountEdit);
      for (char16_t c : WString(u"4000123")) model.OnChar(kTransSetAccountEdit, c);
      for (char16_t c : WString(u"me@example.test")) model.OnChar(kTransSetEmailEdit, c);
    }
    // 5 * 20 = 100 expiries of the dialog timer are fed before Refresh, so the countdown shown in
    // the picture has advanced from the 75 given in the descriptor.
    for (int i = 0; i < 5 * 20; ++i) view.TimerElapsed(kTransSetTimer);
    view.Refresh();
    view.show();
    QApplication::processEvents();
    ok = Save(view, dir, QString::fromLatin1(p.name)) && ok;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  // The last argument 0 keeps any QT_QPA_PLATFORM already set and otherwise selects offscreen. It
  // must be set before QApplication is constructed for it to take effect.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  // Without an output directory the program prints usage and exits with 2; a directory that cannot
  // be created exits with 1.
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <output dir>\n", argv[0]);
    return 2;
  }
  QDir dir(QString::fromLocal8Bit(argv[1]));
  if (!dir.mkpath(QStringLiteral("."))) return 1;
  // Message boxes (a failed session decipherment in mode 23) are noted and closed.
  QTimer closer;
  // Every 20 ms, any active modal QMessageBox has its text printed and is accepted, so a modal box
  // cannot block the rendering.
  QObject::connect(&closer, &QTimer::timeout, [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      std::printf("message box: %s\n", qPrintable(box->text()));
      box->accept();
    }
  });
  closer.start(20);
  // && stops at the first renderer that returns false, so the later ones are skipped and the exit
  // code is 1.
  const bool ok = RenderTryFirm(dir) && RenderWidgets(dir) && RenderKeyboard(dir) && RenderTransSet(dir) &&
                  RenderWebCom(dir);
  return ok ? 0 : 1;
}
