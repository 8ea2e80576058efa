/*
 * Runs the dialog in which the customer picks the transfer-in account, either from one of two
 * enciphered lists in the descriptor or by typing it on the graphic keypad or in an edit box,
 * together with an optional email text, and then enciphers two records built from that choice.
 * OnStart reads the descriptor, sets captions and control states and starts a countdown timer. The
 * host then feeds in commands, focus changes, characters, pastes and ticks. Accept builds the
 * result, and Finish ends the dialog once, wiping the typed account. RunTransferProc checks its
 * arguments, connects the card, runs this dialog and then the CTryFirm dialog, reconnects,
 * verifies the PIN if asked and performs a transfer or debit transaction.
 */
#include "dialogs/trans_set.h"

#include <algorithm>
#include <cstdio>

#include "base/secure_buffer.h"
#include "card/card_codes.h"
#include "card/card_commands.h"
#include "card/pin.h"
#include "card/try_firm.h"

namespace varnok64 {
namespace {

// This limits the email text typed or pasted, and a pasted account text is cut to this length
// before its own limit applies.
constexpr std::size_t kEditChars = 150;  // edit 1002 and the clipboard text looked at
// Source 0 is the designated list, 1 the common list and 2 a typed account with the third list for
// the bank.
constexpr int kSources = 3;

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Items of a list that the dialog shows and builds from.
void WipeAll(std::vector<WString>& texts) {
  for (WString& text : texts) WipeText(text);
  texts.clear();
}

// Returned for ids that have no entry in controls_, so lookups of unknown controls still yield a
// valid object.
const TransSetControl& DefaultControl() {
  static const TransSetControl control;
  return control;
}

}  // namespace

TransSetResult::~TransSetResult() {
  WipeText(recordA);
  WipeText(recordB);
  WipeText(encA);
  WipeText(encB);
}

// A default keyboard is created here so that keypad_ exists before OnStart replaces it with one of
// the right key order.
CTransSet::CTransSet(Bstr descriptor, Bstr sessionKeyHash, Bstr encSessionKey, ReaderSlot slot)
    : descriptor_(std::move(descriptor)),
      keyHash_(std::move(sessionKeyHash)),
      encKey_(std::move(encSessionKey)),
      slot_(slot),
      keypad_(std::make_unique<CGraphicKeyboard>()) {}

CTransSet::~CTransSet() {
  for (auto& texts : display_) WipeAll(texts);
  for (auto& texts : extras_) WipeAll(texts);
  WipeText(account_);
  WipeText(email_);
}

const TransSetControl& CTransSet::Control(int id) const {
  const auto it = controls_.find(id);
  return it == controls_.end() ? DefaultControl() : it->second;
}

const WString& CTransSet::EditText(int id) const {
  static const WString none;
  return id == kTransSetAccountEdit ? account_ : id == kTransSetEmailEdit ? email_ : none;
}

// host_ is stored first because ReadDescriptor shows its list messages through it.
void CTransSet::OnStart(DialogHost& host) {
  host_ = &host;
  Ctl(kTransSetAccountLabel).text = kTransSetAccountCaption;
  Ctl(kTransSetEmailLabel).text = kTransSetEmailCaption;
  Ctl(kTransSetAddCommon).text = kTransSetAddCommonCaption;
  Ctl(kTransSetGraphicRadio).text = kTransSetGraphicCaption;
  Ctl(kTransSetNormalRadio).text = kTransSetNormalCaption;
  Ctl(kTransSetCorrectKey).text = kTransSetCorrectCaption;
  Ctl(kTransSetClearKey).text = kTransSetClearCaption;
  Ctl(kIdOk).text = kTransSetOkCaption;
  Ctl(kIdCancel).text = kTransSetCancelCaption;

  if (!descriptor_ || descriptor_->empty()) {
    host.MessageBox(kMsgBadDescriptor);
    Finish(kIdCancel);
    return;
  }
  ReadDescriptor();
  if (ended_) return;

  // AddComm 1 hides the add-to-common checkbox. Otherwise the check value of the last node read
  // ticks it.
  if (addComm_ == 1) {
    Ctl(kTransSetAddCommon).enabled = false;
    Ctl(kTransSetAddCommon).visible = false;
  } else if (check_ == 1) {
    Ctl(kTransSetAddCommon).checked = true;
  }

  // The keypad: 1..9, 0 for KeyType 1, 4 and 6, else shuffled; a new data key.
  const bool fixedOrder = keyType_ == 1 || keyType_ == 4 || keyType_ == 6;
  // The keypad is rebuilt here so its key order follows KeyType: fixed for 1, 4 and 6, shuffled
  // otherwise.
  keypad_ = std::make_unique<CGraphicKeyboard>(fixedOrder ? 1 : 0);

  SelectSource(0);
  // KeyType 2, 5 and 6 start on the edit box; every other KeyType starts on the keypad. KeypadMode
  // itself selects source 2, and the SelectSource below overrides that.
  if (keyType_ == 2 || keyType_ == 5 || keyType_ == 6) {
    NormalMode();
  } else {
    KeypadMode();
  }

  // A source whose list has no item gets its radio and combo disabled.
  for (int s = 0; s < kSources; ++s) {
    const bool on = available_[static_cast<std::size_t>(s)];
    Ctl(kTransSetSourceRadio + s).enabled = on;
    Ctl(kTransSetCombos[static_cast<std::size_t>(s)]).enabled = on;
  }
  // The first available source; a typed account when no list is there.
  const auto first = std::find(available_.begin(), available_.end(), true);
  // With available {false, true, false}, source 1 is chosen and the email is filled from the
  // common list.
  SelectSource(first == available_.end() ? 2 : static_cast<int>(first - available_.begin()));
  EvaluateOk();

  // In the compact form, KeyType 0 and 1 keep only the keypad and other KeyTypes keep only the
  // edit box.
  if (Compact()) {
    Ctl(kTransSetGraphicRadio).visible = false;
    Ctl(kTransSetNormalRadio).visible = false;
    if (keyType_ <= 1) {
      Ctl(kTransSetAccountEdit).enabled = false;
      Ctl(kTransSetAccountEdit).visible = false;
    } else {
      Ctl(kTransSetDigitField).enabled = false;
      Ctl(kTransSetDigitField).visible = false;
      for (int id = kTransSetFirstDigitKey; id <= kTransSetClearKey; ++id) Ctl(id).visible = false;
    }
  }
  if (source_ == 1) FillEmailFromCommon();

  // The countdown label stays hidden until OnTimer finds few enough seconds left.
  ticks_ = 0;
  Ctl(kTransSetCountdown).visible = false;
  host.StartTimer(kTransSetTimer, kTransSetTick);
}

void CTransSet::ReadDescriptor() {
  const WStringView text = *descriptor_;
  if (auto v = ReadTagValue(text, u"Caption", kTagCharsTransSet)) caption_ = *v;
  // Each tag is optional and a missing one leaves its default. A negative KeyType value is raised
  // to 0.
  if (auto v = ReadTagValue(text, u"KeyType", kTagCharsTransSet)) keyType_ = std::max(0, KeyTypeValue(*v));
  if (auto v = ReadTagValue(text, u"TimeOut", kTagCharsTransSet)) {
    Ctl(kTransSetCountdown).text = TimeOutLabel(*v, TimeOutWording::Logout);
    seconds_ = DecimalValue(*v);
  }
  if (auto v = ReadTagValue(text, u"AddComm", kTagCharsTransSet)) addComm_ = DecimalValue(*v);
  if (auto v = ReadTagValue(text, u"FoxShow", kTagCharsTransSet)) foxShow_ = DecimalValue(*v);

  nodes_ = ReadAtmNodes(text, kNodesTransSet);
  // Node s names source radio s and supplies list s.
  for (std::size_t s = 0; s < nodes_.size(); ++s) {
    const AtmNode& node = nodes_[s];
    Ctl(kTransSetSourceRadio + static_cast<int>(s)).text = node.name;
    check_ = node.check;
    AtmList list = ReadAtmList(node, keyHash_, encKey_);
    // A status message is shown, but the items that were read are still used.
    if (WStringView message = ListStatusMessage(list.status); !message.empty()) host_->MessageBox(message);
    // A list without any item offers nothing to pick.
    available_[s] = list.Available() && !list.items.empty();
    for (const WString& item : list.items) {
      display_[s].push_back(ItemDisplay(item));
      // Only lists 0 and 1 keep the per-item extra text; list 1's extra is what fills the email
      // box.
      if (s < 2) extras_[s].push_back(ItemExtra(item));
    }
    selected_[s] = static_cast<int>(list.selected);
  }
}

void CTransSet::SelectSource(int source) {
  source_ = source;
  for (int s = 0; s < kSources; ++s) Ctl(kTransSetSourceRadio + s).checked = s == source;
  // The keyboard radios appear only for KeyType 3 and above, and they are enabled only for the
  // typed source.
  const bool bothKeyboards = keyType_ >= 3;
  Ctl(kTransSetGraphicRadio).visible = bothKeyboards;
  Ctl(kTransSetNormalRadio).visible = bothKeyboards;
  if (source == 2) {
    marker_ = kMarkerTyped;
    // The add-to-common box is enabled only when AddComm is 0; the list sources always disable it.
    if (addComm_ == 0) Ctl(kTransSetAddCommon).enabled = true;
    Ctl(kTransSetGraphicRadio).enabled = bothKeyboards;
    Ctl(kTransSetNormalRadio).enabled = bothKeyboards;
  } else {
    marker_ = source == 0 ? kMarkerDesignated : kMarkerCommon;
    Ctl(kTransSetAddCommon).enabled = false;
    Ctl(kTransSetGraphicRadio).enabled = false;
    Ctl(kTransSetNormalRadio).enabled = false;
  }
}

// Switching to the keypad empties its field, and picking the keypad also picks the typed source.
void CTransSet::KeypadMode() {
  graphic_ = true;
  Ctl(kTransSetGraphicRadio).checked = true;
  Ctl(kTransSetNormalRadio).checked = false;
  for (int id = kTransSetFirstDigitKey; id <= kTransSetClearKey; ++id) Ctl(id).visible = true;
  Ctl(kTransSetDigitField).visible = true;
  Ctl(kTransSetAccountEdit).visible = false;
  keypad_->ClearField(0);
  EvaluateOk();
  SelectSource(2);
}

// Switching to the edit box wipes the typed account text but keeps the keypad's digits.
void CTransSet::NormalMode() {
  graphic_ = false;
  Ctl(kTransSetGraphicRadio).checked = false;
  Ctl(kTransSetNormalRadio).checked = true;
  for (int id = kTransSetFirstDigitKey; id <= kTransSetClearKey; ++id) Ctl(id).visible = false;
  Ctl(kTransSetDigitField).visible = false;
  Ctl(kTransSetAccountEdit).visible = true;
  WipeText(account_);
}

// The edit box path does not count here; OnChar and OnPaste set okEnabled_ for it directly.
void CTransSet::EvaluateOk() { okEnabled_ = keypad_->Count(0) > 0 || available_[0] || available_[1]; }

void CTransSet::FillEmailFromCommon() {
  const auto& extras = extras_[1];
  // An index outside the extras leaves the email empty.
  const auto at = static_cast<std::size_t>(selected_[1]);
  WipeText(email_);
  if (at < extras.size()) email_ = extras[at].substr(0, kEditChars);
}

void CTransSet::OnTimer(int id) {
  if (id != kTransSetTimer || ended_) return;
  // Only every kTransSetTicksPerSecond-th tick counts as one second.
  if (++ticks_ % kTransSetTicksPerSecond != 0) return;
  --seconds_;
  char number[16];
  // The seconds are printed three characters wide, so 7 becomes "  7". They replace the first
  // three characters of kTransSetCountdownFormat.
  std::snprintf(number, sizeof number, "%3d", seconds_);
  WString label = Widen(number);
  label += WStringView(kTransSetCountdownFormat).substr(3);
  Ctl(kTransSetCountdown).text = std::move(label);
  Ctl(kTransSetCountdown).visible = seconds_ <= kTransSetLabelSeconds;
  // At zero the timer stops, the time-out message is shown and the dialog ends as cancelled.
  if (seconds_ < 1) {
    host_->StopTimer(kTransSetTimer);
    host_->MessageBox(kTransSetTimedOut);
    Finish(kIdCancel);
  }
}

void CTransSet::OnCommand(int id) {
  if (ended_) return;
  // Only controls that have an entry are checked. Ids without one pass on to the branches below.
  if (const auto it = controls_.find(id);
      it != controls_.end() && (!it->second.visible || !it->second.enabled)) {
    return;  // a hidden or disabled control cannot be clicked
  }
  if (id == kIdOk) {
    Accept();
  } else if (id == kIdCancel) {
    Finish(kIdCancel);
  } else if (id == kTransSetSourceRadio || id == kTransSetSourceRadio + 2) {
    SelectSource(id - kTransSetSourceRadio);
  } else if (id == kTransSetSourceRadio + 1) {
    SelectSource(1);
    FillEmailFromCommon();
  } else if (id == kTransSetGraphicRadio) {
    if (!graphic_) KeypadMode();
  } else if (id == kTransSetNormalRadio) {
    // The focus call selects the typed source before the mode changes.
    OnFocus(kTransSetAccountEdit);
    if (graphic_) NormalMode();
  } else if (id >= kTransSetFirstDigitKey && id <= kTransSetClearKey) {
    PressKeypad(id);
  } else if (id == kTransSetAddCommon) {
    Ctl(id).checked = !Ctl(id).checked;
  }
}

// Correction acts only when there is a digit to remove, and digit keys act only below the account
// length. Any keypad press makes the typed account the source.
void CTransSet::PressKeypad(int id) {
  constexpr int kMax = static_cast<int>(kTransSetAccountChars);
  if (id == kTransSetClearKey) {
    keypad_->ClearField(0);
  } else if (id == kTransSetCorrectKey) {
    if (keypad_->Count(0) > 0) keypad_->PressKey(kKeyboardCorrectKey, 0, kMax);
  } else if (keypad_->Count(0) < kMax) {
    keypad_->PressKey(id - kTransSetFirstDigitKey, 0, kMax);
  }
  EvaluateOk();
  SelectSource(2);
}

// Returns true for Enter and for no other key.
bool CTransSet::OnKeyDown(DialogKey key) { return key == DialogKey::Enter; }

void CTransSet::OnClose() { Finish(kIdCancel); }

void CTransSet::OnFocus(int id) {
  // Focus on a disabled or hidden control changes nothing.
  if (ended_ || !Control(id).enabled || !Control(id).visible) return;
  if (id == kTransSetCombos[0]) {
    SelectSource(0);
  } else if (id == kTransSetCombos[1]) {
    SelectSource(1);
    FillEmailFromCommon();
  } else if (id == kTransSetCombos[2] || id == kTransSetAccountEdit) {
    SelectSource(2);
  }
}

void CTransSet::OnSelect(int comboId, int index) {
  const auto it = std::find(kTransSetCombos.begin(), kTransSetCombos.end(), comboId);
  if (ended_ || it == kTransSetCombos.end()) return;
  const auto s = static_cast<std::size_t>(it - kTransSetCombos.begin());
  // Indices outside the shown items are ignored; a pick in the common list also refreshes the
  // email.
  if (index < 0 || static_cast<std::size_t>(index) >= display_[s].size()) return;
  selected_[s] = index;
  if (s == 1) FillEmailFromCommon();
}

void CTransSet::OnDigitFieldClicked() {
  if (!ended_ && Control(kTransSetDigitField).visible) SelectSource(2);
}

bool CTransSet::OnChar(int editId, char16_t ch) {
  if (ended_) return false;
  // These are the control characters of Ctrl+C and Ctrl+V. They are taken without changing the
  // text.
  constexpr char16_t kCopy = 3;
  constexpr char16_t kPaste = 22;
  if (editId == kTransSetAccountEdit) {
    if (!KeyboardInUse() || !Control(editId).visible) return false;
    if (ch == u'\b') {
      // The size is read before the deletion, so OK turns off once the last character goes: "5"
      // followed by a backspace disables it.
      if (account_.size() < 2) okEnabled_ = false;
      if (!account_.empty()) account_.pop_back();
      return true;
    }
    if (ch == kCopy || ch == kPaste) return true;
    if (!IsDigit(ch) || account_.size() >= kTransSetAccountChars) return false;
    account_.push_back(ch);
    okEnabled_ = true;
    return true;
  }
  if (editId == kTransSetEmailEdit) {
    if (ch == u'\b') {
      if (!email_.empty()) email_.pop_back();
      return true;
    }
    if (ch == kCopy || ch == kPaste) return true;
    if (email_.size() >= kEditChars) return false;
    // ASCII characters other than ';' must pass character class '3', and non-ASCII characters are
    // not checked.
    if (ch < 0x80 && ch != u';' && CheckCharacters(WStringView(&ch, 1), u'3') != kCharactersOk) return false;
    // None of | ; @ % may be typed twice in a row: "a@" refuses another '@', while "a@b" takes it.
    if (WStringView(u"|;@%").find(ch) != WStringView::npos && !email_.empty() && email_.back() == ch) {
      return false;
    }
    email_.push_back(ch);
    return true;
  }
  return false;
}

void CTransSet::OnDeleteKey(int editId) {
  // OK follows the length of the account: it is enabled only with 2 or more characters.
  if (!ended_ && editId == kTransSetAccountEdit && KeyboardInUse()) okEnabled_ = account_.size() >= 2;
}

bool CTransSet::OnPaste(int editId, WStringView clipboard) {
  if (ended_) return false;
  clipboard = clipboard.substr(0, kEditChars);
  if (editId == kTransSetAccountEdit) {
    if (!KeyboardInUse()) return false;
    if (!std::all_of(clipboard.begin(), clipboard.end(), IsDigit)) {
      host_->MessageBox(kTransSetPasteNotDigits);
      return false;
    }
    // Appends only what still fits. With 10 characters typed and a limit of L, only the first L -
    // 10 pasted digits are added.
    account_ += clipboard.substr(0, kTransSetAccountChars - std::min(account_.size(), kTransSetAccountChars));
    if (!account_.empty()) okEnabled_ = true;
    return true;
  }
  if (editId == kTransSetEmailEdit) {
    if (CheckCharacters(clipboard, u'3') != kCharactersOk) {
      host_->MessageBox(kTransSetPasteNotEmail);
      return false;
    }
    email_ += clipboard.substr(0, kEditChars - std::min(email_.size(), kEditChars));
    return true;
  }
  return false;
}

// The result is reset first, so any failed path ends with empty records.
void CTransSet::Accept() {
  result_ = TransSetResult();
  std::optional<TransSetRecords> records;
  const auto s = static_cast<std::size_t>(source_);

  // The chosen item of a source's list, read (and deciphered) again.
  auto chosenItem = [&](std::size_t source, WString& item) {
    // Re-reads and deciphers the list for the chosen item. A source without a node counts as
    // success with an empty item, and list status Ok or Empty both count as success.
    if (source >= nodes_.size()) return true;
    AtmList list = ReadAtmList(nodes_[source], keyHash_, encKey_);
    if (list.status != ListStatus::Ok && list.status != ListStatus::Empty) {
      host_->MessageBox(kMsgListFailed);
      return false;
    }
    const auto at = static_cast<std::size_t>(selected_[source]);
    if (at < list.items.size()) item = list.items[at];
    return true;
  };

  if (source_ == 2) {
    WString typed;
    if (KeyboardInUse()) {
      if (account_.empty()) {
        host_->MessageBox(kTransSetNoAccount);
        return;
      }
      // The typed account must pass class '1' (digits), or it is wiped and OK is disabled.
      if (CheckCharacters(account_, u'1') != kCharactersOk) {
        host_->MessageBox(kTransSetAccountNotDigits);
        WipeText(account_);
        okEnabled_ = false;
        return;
      }
      typed = account_.substr(0, kTransSetAccountChars);
    } else {
      if (keypad_->Count(0) == 0) {
        host_->MessageBox(kTransSetNoAccount);
        return;
      }
      // The keypad's bytes widen one to one into characters.
      const SecureBytes digits = keypad_->ReadField(0);
      typed.assign(digits.begin(), digits.end());
    }
    if (Control(kTransSetAddCommon).checked) marker_ = kMarkerTypedAddCommon;
    WString bank;
    // The bank comes from the third list, which belongs to the typed source.
    if (chosenItem(2, bank)) records = BuildTransSetTypedRecords(typed, bank, marker_, email_);
    WipeText(typed);
    WipeText(bank);
  } else {
    WString item;
    if (chosenItem(s, item)) records = BuildTransSetListRecords(item, marker_, email_);
    WipeText(item);
  }

  if (records) {
    WString encA;
    WString encB;
    // The result is filled only when both records encipher; otherwise it stays empty after the
    // message.
    if (EncipherRecord(records->a, keyHash_, encKey_, encA) == 0 &&
        EncipherRecord(records->b, keyHash_, encKey_, encB) == 0) {
      result_.recordA = std::move(records->a);
      result_.recordB = std::move(records->b);
      result_.encA = std::move(encA);
      result_.encB = std::move(encB);
    } else {
      host_->MessageBox(kMsgRecordCipherFailed);
    }
    WipeText(records->a);
    WipeText(records->b);
  }
  // The dialog ends with OK even after a failure. RunTransferProc treats an empty recordA as a
  // cancel.
  Finish(kIdOk);
}

void CTransSet::Finish(int result) {
  // Only the first call ends the dialog; later calls from the timer, Close or Cancel do nothing.
  if (ended_) return;
  ended_ = true;
  WipeText(account_);
  if (keypad_) keypad_->ClearField(0);
  if (host_ != nullptr) {
    host_->StopTimer(kTransSetTimer);
    host_->EndDialog(result);
  }
}

// --- TransferProc / TransferProcSnd ------------------------------------------

namespace {

void Close(ReaderSlot slot) {
  CardDisconnect(slot);
  ReleaseReaderSession();
}

// Arguments are checked in this order: missing arguments, then lengths (4, 8, 8, 14 and 16
// characters, a 40-character hash, a 254- or 256-character key), then the service type, whose
// first character must be 0, 1 or 2.
int32_t CheckTransferArgs(bool withPassword, const TransferProcArgs& a) {
  for (const Bstr* arg :
       {&a.pPCode, &a.pFdid, &a.pFdChkCode, &a.pMoney, &a.pAccount, &a.pReaderName, &a.pShowMsg}) {
    if (!*arg) return kCardMissingArgument;
  }
  if (withPassword && !a.pPassword) return kCardMissingArgument;
  // A null session text counts as empty, and so fails its length.
  const std::size_t hashLength = a.pSessionKeyHash ? a.pSessionKeyHash->size() : 0;
  const std::size_t keyLength = a.pCpukEncSessionKey ? a.pCpukEncSessionKey->size() : 0;
  if (a.pPCode->size() != 4 || a.pFdid->size() != 8 || a.pFdChkCode->size() != 8 || a.pMoney->size() != 14 ||
      a.pAccount->size() != 16 || hashLength != 40 || (keyLength != 256 && keyLength != 254)) {
    return kCardWrongLength;
  }
  if (!a.pServiceType) return kCardMissingArgument;
  if (a.pServiceType->empty() || WStringView(u"012").find(a.pServiceType->front()) == WStringView::npos) {
    return kTransferBadServiceType;
  }
  return 0;
}

}  // namespace

int32_t RunTransferProc(TransactionEnv env, bool withPassword, const TransferProcArgs& a,
                        TransactionFields& out, ImportAccountFields import) {
  if (int32_t rc = CheckTransferArgs(withPassword, a); rc != 0) return rc;

  ReaderSlot slot = 0;
  std::string atr;
  // The reader session is released even when connecting fails.
  if (int32_t rc = ConnectReaderCard(*a.pReaderName, slot, atr); rc != 0) {
    Close(slot);
    return rc;
  }
  const WStringView descriptor = a.CommonInfo ? WStringView(*a.CommonInfo) : WStringView();
  // The descriptor must mention "<AtmNode" at least three times, once for each source.
  if (CountSubstring(descriptor, u"<AtmNode") < 3) {
    Close(slot);
    return kTransferTooFewNodes;
  }

  TransSetResult records;
  {
    // The dialog lives only in this scope, so it is destroyed before the confirmation dialog runs.
    CTransSet dialog(a.CommonInfo, a.pSessionKeyHash, a.pCpukEncSessionKey, slot);
    const int result = env.ui.RunDialog(dialog);
    records = dialog.TakeResult();
    // Nothing to confirm when the records could not be built or enciphered.
    if (result != kIdOk || records.recordA.empty()) {
      Close(slot);
      return kCardCancelled;
    }
  }

  const char16_t service = a.pServiceType->front();
  Bstr recordA(records.recordA);
  // The guard wipes the copied record on every return from here on.
  struct Wipe {
    Bstr& text;
    ~Wipe() { WipeText(*text); }
  } wipeRecordA{recordA};
  WString functionCode;
  {
    CTryFirm firm(slot, a.pShowMsg, a.pMoney, a.pAccount, recordA, 23);
    TryFirmSession session;
    session.keyHash = *a.pSessionKeyHash;
    session.encSessionKey = *a.pCpukEncSessionKey;
    session.encA = records.encA;
    session.encB = records.encB;
    // The service type's digit character becomes its number: '2' gives 2.
    session.serviceType = service - u'0';
    firm.SetSession(std::move(session));
    if (int32_t rc = TryFirmResultCode(env.ui.RunDialog(firm)); rc != kCardOk) {
      Close(slot);
      return rc;
    }
    // Its result is not looked at: a failure leaves the function code empty,
    // which the card transaction then refuses.
    firm.RewriteTransferData(env.ui, functionCode, import.clear, import.enc);
  }

  // The card was taken out and put back during the confirmation.
  if (int32_t rc = ConnectReaderCard(*a.pReaderName, slot, atr); rc != 0) {
    Close(slot);
    return rc;
  }
  if (!CardSucceeded(SelectFinancialApp(slot))) {
    Close(slot);
    return kCardSelectFailed;
  }
  if (withPassword) {
    if (int32_t rc = VerifyPINWithDigits(slot, a.pPassword); rc != 0) {
      Close(slot);
      return rc;
    }
  }

  // Service 0 is a transfer. Service 2 is a transfer only when the function code starts with
  // "2523" in any letter case. Every other case, such as service 1, is a debit.
  const bool transfer = service == u'0' || (service == u'2' && functionCode.size() >= 4 &&
                                            FindNoCase(WStringView(functionCode).substr(0, 4), u"2523") == 0);
  env.ui.SetWaitCursor(true);
  const int32_t rc = transfer
                         ? TransferTransaction(slot, env.clock, Bstr(functionCode), a.pFdid, a.pFdChkCode,
                                               a.pMoney, recordA, a.pAccount, out, /*longImportAccount=*/true)
                         : DebitTransaction(slot, env.clock, Bstr(functionCode), a.pFdid, a.pFdChkCode,
                                            a.pMoney, a.pAccount, out);
  env.ui.SetWaitCursor(false);
  Close(slot);
  return rc;
}

}  // namespace varnok64
