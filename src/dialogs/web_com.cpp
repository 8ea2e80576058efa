/*
 * Reads an AtmNode descriptor into form fields, lets the customer fill them, and on OK turns them
 * into a clear text and its session-key encipherment; CommAccountOperation drives that form around
 * a card session. The form gets the field names, types, key types and limits from each node, and
 * each drop-down list is read with the session texts. Defaults are deciphered or copied, then
 * typed into the keyboard or put into the edit, and OK is enabled only when every row reaches its
 * minimum. OnStart must run first: it sets host_, which every message box, the timer and Finish
 * need. The flow connects the card, checks the reader class, runs the form, then the CTryFirm
 * confirmation, and in keypad mode the reader's PIN check before it hands back both texts.
 */
#include "dialogs/web_com.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "base/secure_buffer.h"
#include "card/pin.h"
#include "card/try_firm.h"
#include "crypto/key_material.h"
#include "crypto/random.h"
#include "crypto/session.h"
#include "crypto/session_codes.h"

namespace varnok64 {
namespace {

constexpr std::size_t kTagChars = kTagCharsOther;
// Separates field values in the clear text; a field whose key type is 7 or 8 ends with ";;"
// instead.
constexpr char16_t kSeparator[] = u"||";
constexpr char16_t kSecretSeparator[] = u";;";

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
// Only ASCII letters count, so a Type 4 default in any other script fails the check in
// FillDefaults.
bool IsLetterOrDigit(char16_t c) {
  return IsDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool IsOneOf(char16_t c, WStringView set) { return set.find(c) != WStringView::npos; }

// Builds the per-row messages, for example before u"Item ", 3, after u" is empty" gives u"Item 3
// is empty".
WString Numbered(WStringView before, int number, WStringView after) {
  return WString(before) + Widen(std::to_string(number)) + WString(after);
}

// The element texts the form reads, found as ReadAtmNodes finds them: element
// i starts after the (i+1)-th "<AtmNode" and runs to the first "/>" or
// "</AtmNode>" after it.
std::vector<WString> ElementTexts(WStringView descriptor, std::size_t cap) {
  static constexpr WStringView kOpen = u"<AtmNode";
  static constexpr WStringView kClose = u"</AtmNode>";
  std::vector<WString> out;
  const std::size_t count = CountAtmNodes(descriptor, cap);
  std::size_t from = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = FindNoCase(descriptor, kOpen, from);
    // When fewer opening tags turn up than were counted, the list ends early, which is why
    // ReadDescriptor checks the index against elements.size().
    if (at == WStringView::npos) break;
    // The text starts just after the tag name, so it holds the attributes and everything up to the
    // end found below.
    const std::size_t start = at + kOpen.size();
    const std::size_t selfClose = descriptor.find(u"/>", start);
    const std::size_t close = FindNoCase(descriptor, kClose, start);
    std::size_t end = descriptor.size();
    // The self-closing "/>" wins only when it comes before "</AtmNode>". When neither end is
    // found, the element runs to the end of the descriptor.
    if (selfClose != WStringView::npos && (close == WStringView::npos || selfClose < close)) {
      end = selfClose + 2;
    } else if (close != WStringView::npos) {
      end = close + kClose.size();
    }
    out.emplace_back(descriptor.substr(start, end - start));
    // The next search begins right after this opening tag, so an "<AtmNode" nested inside this
    // element becomes the next element.
    from = start;
  }
  return out;
}

// Deciphers hexadecimal session-cipher text (whole blocks) into clear text.
bool DecipherContent(const Bstr& hash, const Bstr& key, const WString& hex, WString& clear) {
  // Sixteen hex characters make one 8-byte block. For example, 32 characters pass as two blocks,
  // while 20 characters or an empty text are refused before any cipher call. The upper bound keeps
  // the length inside the int32_t the helper takes.
  if (hex.empty() || hex.size() % 16 != 0 || hex.size() > std::numeric_limits<int32_t>::max()) return false;
  auto length = static_cast<int32_t>(hex.size());
  KeyMaterialUse use;
  if (SessionCipherText(hash, key, 1, 1, length, Bstr(hex), clear) != kHelperOk) {
    // A failed call may leave part of a clear text behind, so it is wiped before returning.
    WipeText(clear);
    return false;
  }
  return true;
}

}  // namespace

// Pads with leading spaces to three characters, like "%3d": 7 gives "  7", 180 gives "180", and
// 1000 stays four wide.
WString WebComCountdownText(int seconds) {
  std::string number = std::to_string(seconds);
  if (number.size() < 3) number.insert(0, 3 - number.size(), ' ');
  return Widen(number) + WString(kWebComCountdownSuffix);
}

// The keyboard's key order comes from the <KeyOrder> tag. A null descriptor gives 0, and a missing
// tag passes an empty text to KeyOrderValue.
CWebComDlg::CWebComDlg(Bstr descriptor, Bstr sessionKeyHash, Bstr encSessionKey, ReaderSlot slot)
    : descriptor_(std::move(descriptor)),
      sessionKeyHash_(std::move(sessionKeyHash)),
      encSessionKey_(std::move(encSessionKey)),
      slot_(slot),
      keyboard_(descriptor_ ? KeyOrderValue(ReadTagValue(*descriptor_, u"KeyOrder", kTagChars).value_or(u""))
                            : 0) {}

// Edits, default contents and results may hold deciphered or typed values, so all of them are
// wiped before they go.
CWebComDlg::~CWebComDlg() {
  for (WebComField& field : fields_) {
    WipeText(field.edit);
    WipeText(field.content);
  }
  WipeResults();
}

void CWebComDlg::WipeResults() {
  for (WString& value : values_) WipeText(value);
  WipeText(clear_);
  WipeText(enc_);
}

// Display means the value lives in the graphic keyboard and not in field.edit. Key types 3 to 6
// follow the keyboard's per-row graphic flag, and any key type other than 2 to 6 also goes to the
// keyboard.
WebComControl CWebComDlg::ValueControl(int row) const {
  const WebComField& field = Field(row);
  if (field.DropDown()) return WebComControl::List;
  if (field.keyType == u'2') return WebComControl::Edit;
  if (IsOneOf(field.keyType, u"3456")) {
    return keyboard_.GraphicFlag(row) ? WebComControl::Display : WebComControl::Edit;
  }
  return WebComControl::Display;
}

// The node's default index serves as the maximum length: 8 gives 8, zero or below gives
// kWebComEditChars, and larger values are capped at kWebComEditChars.
std::size_t CWebComDlg::EditLimit(int row) const {
  const int max = Field(row).defaultValue;
  return max > 0 ? std::min(static_cast<std::size_t>(max), kWebComEditChars) : kWebComEditChars;
}

int CWebComDlg::MaxTyped(int row) const {
  const int max = Field(row).defaultValue;
  // A text field without a maximum takes what the keyboard can hold.
  return max > 0 ? std::min(max, kKeyboardFieldChars) : kKeyboardFieldChars;
}

// A bad descriptor ends the dialog before the timer starts. okEnabled_ set to true is recomputed
// at once by RecheckOk.
void CWebComDlg::OnStart(DialogHost& host) {
  host_ = &host;
  if (!ReadDescriptor()) {
    host.MessageBox(kMsgBadDescriptor);
    Finish(kWebComCancelled);
    return;
  }
  CheckSession();
  FillDefaults();
  okEnabled_ = true;
  RecheckOk();
  ticks_ = 0;
  host.StartTimer(kWebComTimer, kWebComTick);
}

bool CWebComDlg::ReadDescriptor() {
  // Only a null or empty descriptor is refused. Missing tags keep the member defaults, for example
  // seconds_ without <TimeOut>.
  if (!descriptor_ || descriptor_->empty()) return false;
  const WStringView text = *descriptor_;
  if (auto caption = ReadTagValue(text, u"Caption", kTagChars)) caption_ = std::move(*caption);
  if (auto title = ReadTagValue(text, u"Title", kTagChars)) title_ = title->substr(0, kWebComTitleChars);
  if (auto timeOut = ReadTagValue(text, u"TimeOut", kTagChars)) {
    countdown_ = TimeOutLabel(*timeOut, TimeOutWording::Logout);
    countdownVisible_ = true;
    seconds_ = DecimalValue(*timeOut);
  }
  funType_ = GetFunType(text);

  std::vector<AtmNode> nodes = ReadAtmNodes(text, kWebComMaxFields);
  const std::vector<WString> elements = ElementTexts(text, kWebComMaxFields);
  std::vector<KeyboardField> keyboardFields;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    AtmNode& node = nodes[i];
    WebComField field;
    field.name = node.name;
    // A type outside '0' to '7' is treated as '0'.
    field.type = (node.type >= u'0' && node.type <= u'7') ? node.type : u'0';
    WString keyType;
    std::size_t end = 0;
    // KeyType is read from the raw element text at the same index, and a missing or empty
    // attribute leaves the field's default key type.
    if (i < elements.size() && GetAttribute(u"KeyType", elements[i], keyType, end) && !keyType.empty()) {
      field.keyType = keyType.front();
    }
    field.ciph = node.ciph;
    field.min = node.min;
    field.defaultValue = node.defaultIndex;
    if (field.DropDown()) {
      {
        KeyMaterialUse use;
        field.list = ReadAtmList(node, sessionKeyHash_, encSessionKey_);
      }
      // A list that cannot be read is reported but kept as a disabled drop-down, so the row still
      // counts as filled.
      if (WStringView message = ListStatusMessage(field.list.status); !message.empty()) {
        host_->MessageBox(message);
      }
      field.listEnabled = field.list.Available() && !field.list.items.empty();
      field.selected = field.list.selected;
    } else {
      field.content = node.content;
    }
    KeyboardField keys;
    keys.type = field.type;
    keys.keyType = field.keyType;
    keys.minLength = field.min;
    fields_.push_back(std::move(field));
    // MaxTyped looks the row up in fields_, so the field must be pushed before the keyboard limit
    // is computed.
    keys.maxLength = MaxTyped(static_cast<int>(fields_.size()) - 1);
    keyboardFields.push_back(keys);
  }
  keyboard_.SetFields(std::move(keyboardFields), funType_);
  return true;
}

// Enciphers 8 random bytes with a zero IV and throws the result away. Only the return code
// matters, and a failure shows a message but does not end the dialog.
void CWebComDlg::CheckSession() {
  // One block under the session key shows at once whether the page's session
  // texts are usable.
  SecureBytes block(8);
  GenerateRandom8(block.data(), kParityNone);
  const std::uint8_t iv[8] = {};
  WString out;
  int32_t rc = 0;
  {
    KeyMaterialUse use;
    rc = SessionCipherBlocks(sessionKeyHash_, encSessionKey_, 8, block.data(), iv, out);
  }
  WipeText(out);
  if (rc != kHelperOk) host_->MessageBox(kWebComCipherError);
}

void CWebComDlg::FillDefaults() {
  for (int row = 0; row < FieldCount(); ++row) {
    WebComField& field = fields_[static_cast<std::size_t>(row)];
    if (field.DropDown()) continue;
    const WString& content = field.content;
    if (content.empty()) continue;
    WString value;
    bool ok = true;
    // Any ciph other than '0' means the content is hex cipher text.
    if (field.ciph != u'0') {
      ok = DecipherContent(sessionKeyHash_, encSessionKey_, content, value);
    } else {
      value = content;
    }
    const bool onKeyboard = ValueControl(row) == WebComControl::Display;
    if (ok && field.type == u'3') ok = std::all_of(value.begin(), value.end(), IsDigit);
    if (ok && field.type == u'4') ok = std::all_of(value.begin(), value.end(), IsLetterOrDigit);
    // The keyboard stores 8-bit characters.
    if (ok && onKeyboard) ok = std::all_of(value.begin(), value.end(), [](char16_t c) { return c <= 0xFF; });
    // The first bad default stops the fill, so later rows keep no default. The message numbers
    // rows from 1: row index 2 is reported as 3.
    if (!ok) {
      WipeText(value);
      host_->MessageBox(Numbered(kWebComBadDefaultBefore, row + 1, kWebComBadDefaultAfter));
      return;
    }
    if (onKeyboard) {
      // Characters go in one by one under the typed-length limit, while edit defaults are cut to
      // EditLimit.
      for (char16_t c : value) keyboard_.TypeCharacter(row, static_cast<std::uint8_t>(c), MaxTyped(row));
    } else {
      WipeText(field.edit);
      field.edit = value.substr(0, EditLimit(row));
    }
    WipeText(value);
  }
}

bool CWebComDlg::RowFilled(int row) const {
  const WebComField& field = Field(row);
  if (field.DropDown()) return true;
  const std::size_t count = ValueControl(row) == WebComControl::Display
                                ? static_cast<std::size_t>(keyboard_.Count(row))
                                : field.edit.size();
  // A minimum of zero or below means any count will do. For example, a minimum of 4 with 3
  // characters typed leaves the row unfilled.
  return field.min <= 0 || count >= static_cast<std::size_t>(field.min);
}

void CWebComDlg::RecheckOk() {
  // With <FunType> 2 the form is a confirmation: OK stays enabled.
  if (funType_ == 2) {
    okEnabled_ = true;
    return;
  }
  bool filled = true;
  for (int row = 0; row < FieldCount(); ++row) filled = filled && RowFilled(row);
  okEnabled_ = filled;
}

void CWebComDlg::OnTimer(int id) {
  if (id != kWebComTimer || host_ == nullptr) return;
  // Each tick is kWebComTick long, and every kWebComTicksPerSecond ticks take one second off. The
  // label shows only from kWebComCountdownShownFrom down, and reaching zero cancels.
  if (++ticks_ % kWebComTicksPerSecond != 0) return;
  --seconds_;
  countdown_ = WebComCountdownText(seconds_);
  countdownVisible_ = seconds_ <= kWebComCountdownShownFrom;
  if (seconds_ < 1) {
    host_->StopTimer(kWebComTimer);
    host_->MessageBox(kWebComTimedOut);
    Finish(kWebComCancelled);
  }
}

void CWebComDlg::OnCommand(int id) {
  if (host_ == nullptr) return;
  if (id == kIdOk) {
    // OK sent while it is disabled is ignored.
    if (okEnabled_) Ok();
    return;
  }
  if (id == kIdCancel) {
    Finish(kWebComCancelled);
    return;
  }
  // The active row and the radio state are taken before the keyboard handles the command. The edit
  // is emptied only if the radios were showing before the switch back to the graphic keyboard.
  const int active = keyboard_.ActiveField();
  const bool radios = keyboard_.Show().radios;
  // Ids the keyboard does not claim leave the form unchanged.
  if (!keyboard_.OnCommand(id)) return;
  // Back on the graphic keyboard, the edit box is emptied.
  if (id == kKeyboardGraphicRadioId && radios && ValidRow(active)) {
    WipeText(fields_[static_cast<std::size_t>(active)].edit);
  }
  RecheckOk();
}

// Returning true swallows Enter, so it cannot press OK.
bool CWebComDlg::OnKeyDown(DialogKey key) { return key == DialogKey::Enter; }

void CWebComDlg::OnClose() { Finish(kWebComCancelled); }

void CWebComDlg::ActivateRow(int row) {
  if (!ValidRow(row)) return;
  // Under <FunType> 2 only the secret fields can be activated.
  if (funType_ == 2 && !Field(row).Secret()) return;
  keyboard_.Activate(row);
}

void CWebComDlg::SelectItem(int row, std::size_t index) {
  if (!ValidRow(row)) return;
  WebComField& field = fields_[static_cast<std::size_t>(row)];
  // Selections on a disabled list or past its end are ignored.
  if (!field.DropDown() || !field.listEnabled || index >= field.list.items.size()) return;
  field.selected = index;
}

bool CWebComDlg::AcceptEditCharacter(int row, char16_t c) const {
  if (!ValidRow(row)) return false;
  if (Field(row).type != u'3') return true;
  // Only Type 3 filters. Backspace, Ctrl+C and Ctrl+V pass so the edit's own editing and clipboard
  // keys still work.
  return IsDigit(c) || c == kWebComBackspace || c == kWebComCtrlC || c == kWebComCtrlV;
}

bool CWebComDlg::AcceptPaste(int row, WStringView clipboard) {
  if (!ValidRow(row)) return false;
  if (Field(row).type != u'3') return true;
  // Only the first kWebComClipboardChars characters are checked.
  const WStringView text = clipboard.substr(0, kWebComClipboardChars);
  if (std::all_of(text.begin(), text.end(), IsDigit)) return true;
  if (host_ != nullptr) host_->MessageBox(kWebComMustBeDigits);
  return false;
}

void CWebComDlg::SetEditText(int row, WStringView text) {
  if (!ValidRow(row) || Field(row).DropDown()) return;
  WebComField& field = fields_[static_cast<std::size_t>(row)];
  WipeText(field.edit);
  field.edit = WString(text.substr(0, EditLimit(row)));
  RecheckOk();
}

std::vector<FormField> CWebComDlg::SummaryFields() const {
  std::vector<FormField> out;
  for (int row = 0; row < FieldCount(); ++row) {
    const WebComField& field = Field(row);
    FormField f;
    f.name = field.name;
    f.type = field.type - u'0';
    // Secret fields keep an empty value, so the confirmation summary never shows them.
    if (!field.Secret()) f.value = values_[static_cast<std::size_t>(row)];
    out.push_back(std::move(f));
  }
  return out;
}

void CWebComDlg::Ok() {
  // The timer stops for the checks; an empty-field refusal below restarts it with ticks reset but
  // seconds_ as they were.
  host_->StopTimer(kWebComTimer);
  WipeResults();
  WString pin;
  bool havePin = false;
  for (int row = 0; row < FieldCount(); ++row) {
    const WebComField& field = Field(row);
    WString& value = values_[static_cast<std::size_t>(row)];
    if (field.DropDown()) {
      WString code;
      if (field.listEnabled && field.selected < field.list.items.size()) {
        // The text after the last "%%" is the code that enters the clear text, and the part before
        // it is the value the summary shows. For example, "Savings%%012" gives the value "Savings"
        // and adds "012||". Without "%%", or with no usable selection, only "||" is added.
        const WStringView item = WStringView(field.list.items[field.selected]).substr(0, kWebComItemChars);
        const std::size_t mark = item.rfind(u"%%");
        if (mark == WStringView::npos) {
          value = WString(item);
        } else {
          value = WString(item.substr(0, mark));
          code = WString(item.substr(mark + 2, kWebComCodeChars));
        }
      }
      clear_ += code + kSeparator;
      continue;
    }
    const bool onKeyboard = ValueControl(row) == WebComControl::Display;
    // Under <FunType> 2 only the secret fields take input.
    const bool takesInput = funType_ != 2 || field.Secret();
    if (onKeyboard) {
      // A keyboard field with nothing typed refuses OK only when it takes input, so under
      // <FunType> 2 an empty non-secret field passes.
      if (keyboard_.Count(row) == 0 && takesInput) {
        WipeResults();
        WipeText(pin);
        host_->MessageBox(Numbered(kWebComEnterItemBefore, row + 1, kWebComEnterItemAfter));
        ticks_ = 0;
        host_->StartTimer(kWebComTimer, kWebComTick);
        return;
      }
      SecureBytes typed = keyboard_.ReadField(row);
      value.assign(typed.begin(), typed.end());
    } else {
      value = field.edit.substr(0, kWebComEditChars);
    }
    if (field.type == u'6') {
      // The card PIN is checked on the card and never joins the clear text.
      if (!havePin) {
        pin = value;
        havePin = true;
      }
      WipeText(value);
      continue;
    }
    // For example, "A" with key type 1 followed by "B" with key type 7 gives "A||B;;".
    clear_ += value + (IsOneOf(field.keyType, u"78") ? kSecretSeparator : kSeparator);
  }

  if (havePin) {
    const int32_t rc = VerifyPINWithDigits(slot_, Bstr(pin));
    WipeText(pin);
    // Both 0 and 0x9000 count as accepted. Any other code wipes the texts and ends the dialog with
    // kWebComPinRefused.
    if (rc != 0 && rc != 0x9000) {
      WipeResults();
      Finish(kWebComPinRefused);
      return;
    }
  }

  int32_t rc = 0;
  {
    KeyMaterialUse use;
    rc = EncipherRecord(clear_, sessionKeyHash_, encSessionKey_, enc_);
  }
  if (rc != kHelperOk) {
    // Without its enciphered form the page cannot use the result: the form
    // ends as cancelled rather than as a success with half a result.
    WipeResults();
    host_->MessageBox(kWebComCipherError);
    Finish(kWebComCancelled);
    return;
  }
  Finish(kWebComOk);
}

void CWebComDlg::Finish(int result) {
  // Before OnStart has set a host, Finish does nothing.
  if (host_ != nullptr) host_->EndDialog(result);
}

// --- CommAccountProc ---------------------------------------------------------

namespace {

constexpr std::size_t kReaderNameMin = 6;
constexpr std::size_t kReaderNameMax = 64;
constexpr std::size_t kClassifiedChars = 255;
constexpr int32_t kMaxReaderClass = 10;
constexpr int32_t kReaderClassNoKeypad = 0;
constexpr int32_t kReaderClass80 = 2;

// Releases the card and the reader session on every way out of the flow.
class ReaderRelease {
 public:
  // Built only after a successful connect; the returns before it disconnect by name instead.
  explicit ReaderRelease(ReaderSlot slot) : slot_(slot) {}
  ~ReaderRelease() {
    CardDisconnect(slot_);
    ReleaseReaderSession();
  }
  ReaderRelease(const ReaderRelease&) = delete;
  ReaderRelease& operator=(const ReaderRelease&) = delete;

 private:
  ReaderSlot slot_;
};

// 25 when the fields the form reads hold a PIN field (Type 6), which the form
// verifies on the card; else 26, and the reader's keypad collects the PIN.
int FlowMode(const Bstr& descriptor) {
  // Reads the nodes with the same cap as the form, so only a Type 6 field the form will show
  // selects mode 25.
  if (!descriptor) return kCommAccountModeKeypad;
  for (const AtmNode& node : ReadAtmNodes(*descriptor, kWebComMaxFields)) {
    if (node.type == u'6') return kCommAccountModeForm;
  }
  return kCommAccountModeKeypad;
}

}  // namespace

int32_t CommAccountOperation(CustomerUi& ui, const Bstr& pReaderName, const Bstr& pSessionKeyHash,
                             const Bstr& pCpukEncSessionKey, const Bstr& pCommonInfo, WString& respData,
                             WString& encCommAcc) {
  if (!pReaderName) {
    CardDisconnectByName(u"");
    return kCommAccountNoReaderName;
  }
  const WString& name = *pReaderName;
  // A reader name must be 6 to 64 characters long.
  if (name.size() < kReaderNameMin || name.size() > kReaderNameMax) {
    CardDisconnectByName(name);
    return kCommAccountBadReaderName;
  }
  ReaderSlot slot = 0;
  Bytes atr;
  if (const int32_t rc = CardConnect(name, slot, atr); rc != 0) {
    CardDisconnectByName(name);
    return rc;
  }
  ReaderRelease release(slot);

  const int mode = FlowMode(pCommonInfo);
  const int32_t readerClass = ClassifyReaderModel(LowBytes(WStringView(name).substr(0, kClassifiedChars)));
  if (readerClass > kMaxReaderClass) return kCommAccountUnknownReader;
  // Keypad mode needs a reader with a keypad; without one the flow ends as a refused PIN before
  // the form is shown.
  if (mode == kCommAccountModeKeypad && readerClass == kReaderClassNoKeypad) return kCommAccountPinRefused;

  CWebComDlg form(pCommonInfo, pSessionKeyHash, pCpukEncSessionKey, slot);
  const int formResult = ui.RunDialog(form);
  // A PIN refused inside the form and a cancel give different results; every other outcome counts
  // as cancelled.
  if (formResult == kWebComPinRefused) return kCommAccountPinRefused;
  if (formResult != kWebComOk) return kCommAccountCancelled;

  std::optional<WString> summary = BuildConfirmationMessage(form.Title(), form.SummaryFields());
  // A summary too long to show whole is not confirmed in part.
  if (!summary) return kCommAccountCancelled;

  CTryFirm confirm(slot, Bstr(*summary), std::nullopt, std::nullopt, Bstr(form.EncText()), mode);
  confirm.SetSession(
      {pSessionKeyHash.value_or(u""), pCpukEncSessionKey.value_or(u""), form.EncText(), u"", 0});
  // The local summary is wiped before the confirmation runs.
  WipeText(*summary);
  if (ui.RunDialog(confirm) != kTryFirmConfirmed) return kCommAccountCancelled;

  int32_t result = kCommAccountOk;
  if (mode == kCommAccountModeKeypad) {
    ui.SetWaitCursor(true);
    // Reader class 2 has its own PIN routine. In mode 25 the PIN was already checked inside the
    // form.
    result = readerClass == kReaderClass80 ? VerifyPINOnReaderClass80(slot) : VerifyPINOnReader(slot);
    ui.SetWaitCursor(false);
  }
  // The out texts are replaced only on success; their old contents are wiped first.
  if (result == kCommAccountOk) {
    WipeText(respData);
    WipeText(encCommAcc);
    respData = form.ClearText();
    encCommAcc = form.EncText();
  }
  return result;
}

}  // namespace varnok64
