/*
 * Implements the model of the confirmation dialog that the card operations run before a command.
 * ConfirmWithTryFirm builds a CTryFirm, and CustomerUi::RunDialog drives it through OnStart,
 * OnTimer, OnCommand and OnClose. OnStart splits the tagged message into slots, checks the account
 * and amount against them (ending at once on a mismatch), prepares mode 23, lays out the controls
 * and starts phase 1. Phase 1 waits until the card has been out and a card answers again; phase 2
 * enables OK while a card answers; both share one seconds counter that drops every fourth 250 ms
 * tick. For mode 23, SetSession must come before the run, and RewriteTransferData only after it,
 * using the function code computed in PrepareMode23.
 */
#include "card/try_firm.h"

#include <utility>
#include <algorithm>
#include <cstdlib>

#include "base/secure_buffer.h"
#include "card/card_codes.h"
#include "card/try_firm_crypto.h"
#include "reader/reader_codes.h"

namespace varnok64 {
namespace {

constexpr char16_t kInitialText[] = u"請於 60 秒內，將您的晶片卡抽出後，再重新置入讀卡機。";
constexpr char16_t kTakeOutText[] = u"請於 %d 秒內，將您的晶片卡抽出後，再重新置入讀卡機。";
constexpr char16_t kPutInText[] = u"請於 %d 秒內，將您的晶片卡置入讀卡機。";
constexpr char16_t kPressOkText[] = u"請於 %d 秒內，按下本頁『確定』鍵，即可完成交易。";
constexpr char16_t kFollowReaderText[] =
    u"請於 %d 秒內，按本頁『確定』鍵後，依讀卡機上顯示指示繼續操作．．．";
constexpr char16_t kTemplateHeading[] = u"繳費：確認交易資料";

// Only ASCII A to Z are folded; every other UTF-16 unit, CJK included, must match exactly.
char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

// Position of `pattern` in `text` from `from`, ASCII letters folded; npos when absent.
std::size_t FindNoCase(WStringView text, WStringView pattern, std::size_t from = 0) {
  // The loop bound i + pattern.size() <= text.size() keeps every read inside text, so a `from`
  // past the last possible start just yields npos.
  if (pattern.size() > text.size()) return WString::npos;
  for (std::size_t i = from; i + pattern.size() <= text.size(); ++i) {
    bool equal = true;
    for (std::size_t k = 0; k < pattern.size(); ++k) {
      if (FoldAscii(text[i + k]) != FoldAscii(pattern[k])) {
        equal = false;
        break;
      }
    }
    if (equal) return i;
  }
  return WString::npos;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Puts the decimal value where the first "%d" stands, widening each ASCII digit to one UTF-16
// unit; for example kPutInText with 42 shows "42" in that place.
WString Format(WStringView pattern, int value) {
  WString out;
  std::size_t at = pattern.find(u"%d");
  std::string number = std::to_string(value);
  out.append(pattern.substr(0, at));
  out.append(number.begin(), number.end());
  out.append(pattern.substr(at + 2));
  return out;
}

// Keeps at most kTryFirmSlotChars (279) units, so a value plus its terminator fits the 280-unit
// slot.
WString Cut(WString text) {
  if (text.size() > kTryFirmSlotChars) text.resize(kTryFirmSlotChars);
  return text;
}

// Maps a control id to its slot index, e.g. 1001 -> 16 and 1021 -> 10; ids outside the table, such
// as the countdown 1030, give -1.
int SlotIndexOf(int controlId) {
  for (std::size_t i = 0; i < kTryFirmSlotControls.size(); ++i) {
    if (kTryFirmSlotControls[i] == controlId) return static_cast<int>(i);
  }
  return -1;
}

// The modes listed use the plain "press OK" text in phase 2; every other mode, e.g. 6 or 8, gets
// the text that sends the customer on to the reader after OK.
bool IsKeypadMode(int mode) {
  switch (mode) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 10:
    case 12:
    case 23:
    case 25:
      return false;
    default:
      return true;
  }
}

}  // namespace

// An unset variable, or one that is not exactly three ASCII digits such as "12" or "12a", falls
// back to kDefaultOwnBankCode.
WString OwnBankCode() {
  const char* env = std::getenv("VARNOK64_BANK_CODE");
  if (env != nullptr) {
    std::string_view code(env);
    if (code.size() == 3 &&
        std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return Widen(code);
    }
  }
  return kDefaultOwnBankCode;
}

// The lambda owns the reader name; each call connects afresh and throws away the slot and ATR, so
// only the connect result reaches the countdown.
CardPresenceProbe ReaderCardProbe(WString readerName) {
  return [name = std::move(readerName)]() {
    ReaderSlot slot = 0;
    Bytes atr;
    return CardConnect(name, slot, atr);
  };
}

// Each tag number is scanned on its own, so a later complete pair overwrites an earlier one:
// "<tag2>a</TAG2><Tag2>b</Tag2>" leaves slot index 1 as "b". An opening tag with no closing tag
// after it is skipped by resuming just past it.
std::array<WString, kTryFirmSlotCount> ExtractTryFirmTags(WStringView message) {
  std::array<WString, kTryFirmSlotCount> slots{};
  for (std::size_t n = 1; n <= kTryFirmSlotCount; ++n) {
    std::string number = std::to_string(n);
    WString open = u"<Tag" + Widen(number) + u">";
    WString close = u"</Tag" + Widen(number) + u">";
    std::size_t pos = 0;
    // The search resumes at the closing tag, so an opening tag inside a value stays part of that
    // value instead of starting a new pair.
    while ((pos = FindNoCase(message, open, pos)) != WString::npos) {
      std::size_t valueStart = pos + open.size();
      std::size_t end = FindNoCase(message, close, valueStart);
      if (end == WString::npos) {
        pos = valueStart;
        continue;
      }
      slots[n - 1] = Cut(WString(message.substr(valueStart, end - valueStart)));
      pos = end;
    }
  }
  return slots;
}

// Leading zeros are stripped and the last two remaining digits are hundredths. "00000000012300"
// gives s = "12300" and the candidates "123.00", "123" and "123.0"; "00000000012345" gives
// "123.45" three times.
std::array<WString, 3> AmountCandidates(WStringView amount) {
  std::size_t first = amount.find_first_not_of(u'0');
  WString s = first == WString::npos ? WString() : WString(amount.substr(first));
  const std::size_t l = s.size();
  // An amount of only zeros, or an empty one, is offered as "0.00", "0." and "0.0".
  if (l == 0) return {u"0.00", u"0.", u"0.0"};
  // One significant digit (below 0.10): shown as 0.0d.
  if (l == 1) return {u"0.0" + s, u"0.0" + s, u"0.0" + s};
  // Exactly two significant digits are pure hundredths: "45" becomes "0.45".
  if (l == 2) return {u"0." + s, u"0." + s, u"0." + s};
  WString integer = s.substr(0, l - 2);
  char16_t tens = s[l - 2];
  char16_t units = s[l - 1];
  WString best = integer + u"." + s.substr(l - 2);
  if (tens == u'0' && units == u'0') return {best, integer, integer + u".0"};
  if (tens == u'0') return {best, integer + u".0", integer + u".0"};
  return {best, best, best};
}

// Example: amount "00000001234500" and slot "NT$12345.00 元". The start is the '1', the shown text
// "12345.00 元" begins with the candidate "12345.00" followed by a non-digit, so it matches, and
// the slot becomes "NT$12,345.00 元".
bool CheckAmountText(WStringView amount, WString& slot) {
  // The place where the amount starts: the first digit 1-9, "0." or '.'.
  std::size_t place = WString::npos;
  for (std::size_t i = 0; i < slot.size(); ++i) {
    char16_t c = slot[i];
    // A '0' counts as the start only before '.', so in "0012" the amount starts at the '1'.
    if ((c >= u'1' && c <= u'9') || c == u'.' || (c == u'0' && i + 1 < slot.size() && slot[i + 1] == u'.')) {
      place = i;
      break;
    }
  }
  // A slot with no possible amount start fails the check and is left unchanged.
  if (place == WString::npos) return false;
  std::size_t run = 0;
  while (place + run < slot.size() && IsDigit(slot[place + run])) ++run;

  WStringView shown = WStringView(slot).substr(place);
  bool matched = false;
  for (const WString& candidate : AmountCandidates(amount)) {
    // The shown amount must end where the candidate ends: "1234" is not
    // shown by "12345".
    if (shown.starts_with(candidate) &&
        (shown.size() == candidate.size() || !IsDigit(shown[candidate.size()]))) {
      matched = true;
      break;
    }
  }
  if (!matched) return false;

  // Only the digit run at the start is grouped; when the amount starts with '.', the run is empty
  // and the slot keeps its text, cut to the slot size.
  WString digits = slot.substr(place, run);
  WString grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each digit whose remaining count is a multiple of three: "1234567"
    // becomes "1,234,567".
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped.push_back(u',');
    grouped.push_back(digits[i]);
  }
  // The commas can lengthen the text, so the result is cut again to fit the slot.
  slot = Cut(slot.substr(0, place) + grouped + slot.substr(place + run));
  return true;
}

// After the slot's leading spaces the value may occur anywhere, so "1234" is found in "  帳號
// 001234". A slot that is empty or only spaces matches only an empty value.
bool CheckAccountText(WStringView value, WStringView slot) {
  std::size_t start = slot.find_first_not_of(u' ');
  if (start == WString::npos) return value.empty();
  return slot.substr(start).find(value) != WString::npos;
}

namespace {
// The name is read from the session table up to its first NUL; a slot past the table gives an
// empty name, and the probe then connects with that empty name.
WString SlotReaderName(ReaderSlot slot) {
  const auto& names = ReaderSessionState().names;
  if (slot >= names.size()) return {};
  const auto& entry = names[slot];
  std::size_t length = 0;
  while (length < entry.size() && entry[length] != u'\0') ++length;
  return WString(entry.data(), length);
}
}  // namespace

// readerName_ is declared before probe_ in the class, so it is already set when the probe is built
// from it.
CTryFirm::CTryFirm(ReaderSlot slot, Bstr message, Bstr valueA, Bstr valueB, Bstr valueC, int mode)
    : slot_(slot),
      readerName_(SlotReaderName(slot)),
      message_(std::move(message)),
      valueA_(std::move(valueA)),
      valueB_(std::move(valueB)),
      valueC_(std::move(valueC)),
      mode_(mode),
      ownBankCode_(OwnBankCode()),
      probe_(ReaderCardProbe(readerName_)) {
  visible_.fill(true);
  controls_[0] = kTemplateHeading;
  countdown_ = u"請於30秒";
}

CTryFirm::~CTryFirm() {
  // Record A and the session texts may hold account data.
  for (WString* s : {&session_.encA, &session_.encB, &session_.keyHash, &session_.encSessionKey}) {
    SecureWipe(s->data(), s->size() * sizeof(char16_t));
  }
  if (valueC_) SecureWipe(valueC_->data(), valueC_->size() * sizeof(char16_t));
}

// For mode 23 this must happen before the run: PrepareMode23 and RewriteTransferData decipher with
// these texts.
void CTryFirm::SetSession(TryFirmSession session) { session_ = std::move(session); }

// Ids that are not slot controls are ignored; the text is cut to the slot size.
void CTryFirm::SetControl(int id, WString text) {
  int index = SlotIndexOf(id);
  if (index >= 0) controls_[static_cast<std::size_t>(index)] = Cut(std::move(text));
}

// The countdown and the account field 1021 have their own storage, which is checked before the
// slot table, so 1021 never reads controls_.
WString CTryFirm::ControlText(int id) const {
  if (id == kTryFirmCountdown) return countdown_;
  if (id == kTryFirmAccountField) return accountText_;
  int index = SlotIndexOf(id);
  return index >= 0 ? controls_[static_cast<std::size_t>(index)] : WString();
}

// Ids outside the slot table, such as the countdown, count as visible.
bool CTryFirm::IsVisible(int id) const {
  int index = SlotIndexOf(id);
  return index >= 0 ? visible_[static_cast<std::size_t>(index)] : true;
}

// Tag numbers are 1-based, so tag 7 is slots_[6]. A null value fails its check. Only the valueB_
// account check gives kTryFirmFirstCheckFailed, and the amount check also adds separators to its
// slot. Modes not listed pass with no checks.
int CTryFirm::RunChecks() {
  auto account = [&](const Bstr& value, std::size_t tag) {
    return value && CheckAccountText(*value, slots_[tag - 1]);
  };
  auto amount = [&](std::size_t tag) { return valueA_ && CheckAmountText(*valueA_, slots_[tag - 1]); };
  switch (mode_) {
    case 3:
    case 8:
      if (!account(valueB_, 7)) return kTryFirmFirstCheckFailed;
      if (!account(valueC_, 11)) return kTryFirmLaterCheckFailed;
      if (!amount(13)) return kTryFirmLaterCheckFailed;
      return 0;
    case 1:
    case 6:
      if (!account(valueB_, 11)) return kTryFirmFirstCheckFailed;
      if (!amount(13)) return kTryFirmLaterCheckFailed;
      return 0;
    case 2:
    case 7:
      if (!account(valueB_, 7)) return kTryFirmFirstCheckFailed;
      if (!amount(9)) return kTryFirmLaterCheckFailed;
      return 0;
    case 4:
    case 9:
    case 23:
      if (!account(valueB_, 7)) return kTryFirmFirstCheckFailed;
      if (!amount(13)) return kTryFirmLaterCheckFailed;
      return 0;
    default:
      return 0;
  }
}

// In record A the first 16 units go to tag 11 and up to 180 units from offset 17 are split. The
// text before the last "%%" goes to tag 9, and the bank code is taken from the first digit of the
// 15 units after it; without "%%" the whole text serves both. The text after the last "$$" goes to
// tag 15, or a single space when there is none.
void CTryFirm::PrepareMode23() {
  const WString recordA = valueC_.value_or(WString());
  WString t = recordA.size() > 17 ? recordA.substr(17, 180) : WString();

  std::size_t marks = t.rfind(u"%%");
  if (marks != WString::npos) {
    slots_[8] = Cut(t.substr(0, marks));
    WString after = t.substr(marks + 2, 15);
    std::size_t digit = after.find_first_of(u"0123456789");
    bankCode_ = digit == WString::npos ? WString() : after.substr(digit);
  } else {
    slots_[8] = Cut(t);
    std::size_t digit = t.find_first_of(u"0123456789");
    bankCode_ = digit == WString::npos ? WString() : t.substr(digit);
  }
  std::size_t dollars = t.rfind(u"$$");
  slots_[14] = dollars == WString::npos ? WString(u" ") : Cut(t.substr(dollars + 2));
  slots_[10] = recordA.substr(0, 16);

  // The account row: the clear account of record A, protected for display.
  accountMode_ = 0;
  // host_ is already set here because OnStart assigns it before calling PrepareMode23. If
  // deciphering or protecting fails, the account field stays empty.
  accountProtected_ = true;
  accountKeyOffset_ = TryFirmKeyOffset();
  accountText_.clear();
  WString clear;
  if (TryFirmSessionDecipher(session_.keyHash, session_.encSessionKey, session_.encA, clear) != 0) {
    host_->MessageBox(kTryFirmCipherError, kTryFirmCipherCaption);
  } else if (TryFirmProtect(clear, accountKeyOffset_, accountText_) != 0) {
    accountText_.clear();
  }
  SecureWipe(clear.data(), clear.size() * sizeof(char16_t));

  // The function code tells the server where the money goes.
  const WString& bank = slots_[4];
  const WString code3 = bankCode_.substr(0, 3);
  int row;
  if (code3.size() == 3 && FindNoCase(bank, code3) != WString::npos) {
    row = 0;
  } else if (FindNoCase(bank, ownBankCode_) != WString::npos) {
    row = 1;
  } else if (recordA.size() >= 20 && recordA.substr(17, 3) == ownBankCode_) {
    row = 2;
  } else {
    row = 3;
  }
  static constexpr const char16_t* kCodes[4][3] = {{u"2523", u"2563", u"2523"},
                                                   {u"2521", u"2561", u"2561"},
                                                   {u"2522", u"2562", u"2562"},
                                                   {u"2524", u"2564", u"2564"}};
  // Any other service type leaves the function code empty, and RewriteTransferData then keeps the
  // record's code as it is.
  if (session_.serviceType >= 0 && session_.serviceType <= 2) {
    functionCode_ = kCodes[row][session_.serviceType];
  } else {
    functionCode_.clear();
  }
}

void CTryFirm::ApplyLayout() {
  auto hide = [&](std::initializer_list<int> ids) {
    // Every id passed to hide is in kTryFirmSlotControls, so the index is never -1.
    for (int id : ids) visible_[static_cast<std::size_t>(SlotIndexOf(id))] = false;
  };
  auto move = [&](std::size_t from1, std::size_t from2, std::size_t from3) {
    // The sources may overlap the targets (Tag15..Tag17 -> slots 17..19): read all three first.
    WString first = slots_[from1 - 1];
    WString second = slots_[from2 - 1];
    WString third = slots_[from3 - 1];
    slots_[16] = std::move(first);
    slots_[17] = std::move(second);
    slots_[18] = std::move(third);
    SetControl(1001, slots_[16]);
    SetControl(1028, slots_[17]);
    SetControl(1029, slots_[18]);
  };
  switch (mode_) {
    case 0:
    case 5:
      hide({1014, 1015, 1016, 1017, 1018, 1019, 1020, 1021, 1022, 1023, 1024, 1025, 1026, 1028, 1029, 1001});
      break;
    case 2:
    case 7:
      hide({1023, 1024, 1025, 1026});
      move(13, 14, 15);
      break;
    case 3:
    case 8:
    case 12:
    case 13:
    case 23:
      hide({1026});
      move(15, 16, 17);
      break;
    case 4:
    case 9:
    case 10:
    case 11:
      hide({1024, 1025, 1026, 1001, 1028, 1029});
      break;
    case 25:
    case 26:
      if (slots_[11].empty()) hide({1022, 1023});
      if (slots_[13].empty()) hide({1024, 1025});
      hide({1026, 1001, 1028, 1029});
      break;
    default:
      break;
  }
  switch (mode_) {
    case 1:
    case 2:
    case 3:
    case 6:
    case 7:
    case 8:
    case 12:
    case 13:
    case 23: {
      // Slot 17 of 50 units gives step 1; 90 units gives 2.
      std::size_t length = slots_[16].size();
      lastRowsStep_ = length < 42 ? 0 : (length < 84 ? 1 : 2);
      break;
    }
    default:
      lastRowsStep_ = 2;
      break;
  }
}

void CTryFirm::OnStart(DialogHost& host) {
  host_ = &host;
  // The row labels of the template show only when a tag supplies them.
  accountMode_ = 6;
  // The label controls are emptied first, and only nonempty slots refill them below, so a label
  // without a tag stays blank.
  for (int id : {1012, 1014, 1016, 1018, 1020, 1022, 1024, 1026, 1028}) SetControl(id, WString());

  slots_ = ExtractTryFirmTags(message_.value_or(WString()));
  // A failed check ends the run here, before any timer starts, with the check's code as the
  // result.
  if (int failed = RunChecks(); failed != 0) {
    Finish(failed);
    return;
  }
  if (mode_ == 23) PrepareMode23();

  for (std::size_t i = 0; i < kTryFirmSlotCount; ++i) {
    if (slots_[i].empty()) continue;
    // Tag 11 fills the account field as plain text, except in mode 23, where PrepareMode23 has
    // already set the protected text.
    if (kTryFirmSlotControls[i] == kTryFirmAccountField) {
      if (mode_ != 23) {
        accountText_ = slots_[i];
        accountProtected_ = false;
      }
      continue;
    }
    controls_[i] = slots_[i];
  }

  countdownSeconds_ = 59;
  removals_ = 0;
  ticks1_ = 0;
  ticks2_ = 0;
  // Layout runs after the slot copy, so the move of modes such as 2 and 3 overwrites the texts of
  // 1001, 1028 and 1029.
  ApplyLayout();

  countdown_ = kInitialText;
  okEnabled_ = false;
  phase_ = 1;
  host.StartTimer(kTryFirmPhase1Timer, kTryFirmTick);
}

WString CTryFirm::Phase2Text(int seconds) const {
  return Format(IsKeypadMode(mode_) ? kFollowReaderText : kPressOkText, seconds);
}

// Each tick probes once. A card once missing and then answering again moves the dialog to phase 2.
// The shared seconds counter drops on every fourth tick, about once a second.
void CTryFirm::Phase1Tick() {
  ++ticks1_;
  const int32_t probe = probe_();
  if (probe == kScardNoSmartcard || probe == kScardRemovedCard) ++removals_;
  if (probe == 0 && removals_ > 0) {
    // Out and back in: the customer may confirm now.
    countdown_ = Phase2Text(countdownSeconds_);
    okEnabled_ = true;
    host_->StopTimer(kTryFirmPhase1Timer);
    ticks2_ = 0;
    phase_ = 2;
    host_->StartTimer(kTryFirmPhase2Timer, kTryFirmTick);
    // The countdown is shared: this tick still counts for it.
    if (ticks1_ % 4 == 0) --countdownSeconds_;
    if (countdownSeconds_ < 0) {
      host_->MessageBox(kTryFirmPhase1Expired);
      Finish(kTryFirmCancelled);
    }
    return;
  }
  if (ticks1_ % 4 == 0) {
    // The text asks to take the card out while one still answers, and to put it in otherwise.
    countdown_ = Format(probe == 0 ? kTakeOutText : kPutInText, countdownSeconds_);
    --countdownSeconds_;
  }
  if (countdownSeconds_ < 0) {
    host_->StopTimer(kTryFirmPhase1Timer);
    host_->MessageBox(kTryFirmPhase1Expired);
    Finish(kTryFirmCancelled);
  }
}

// OK follows the card on every tick, but the countdown text is redrawn only every fourth tick,
// from the text prepared on that tick.
void CTryFirm::Phase2Tick() {
  ++ticks2_;
  const int32_t probe = probe_();
  if (probe == kScardNoSmartcard || probe == kScardRemovedCard) {
    okEnabled_ = false;
    prepared_ = kPutInText;
  } else {
    okEnabled_ = true;
    prepared_ = IsKeypadMode(mode_) ? kFollowReaderText : kPressOkText;
  }
  if (ticks2_ % 4 == 0) {
    countdown_ = Format(prepared_, countdownSeconds_);
    --countdownSeconds_;
  }
  if (countdownSeconds_ < 0) {
    host_->StopTimer(kTryFirmPhase2Timer);
    host_->MessageBox(kTryFirmPhase2Expired);
    Finish(kTryFirmCancelled);
  }
}

void CTryFirm::OnTimer(int id) {
  // A tick from the other phase's timer, such as a late phase 1 tick after the switch, is ignored.
  if (phase_ == 1 && id == kTryFirmPhase1Timer) {
    Phase1Tick();
  } else if (phase_ == 2 && id == kTryFirmPhase2Timer) {
    Phase2Tick();
  }
}

void CTryFirm::Finish(int result) {
  // Runs once: phase 3 and the cleared host_ turn later Cancel, Close or pending ticks into
  // no-ops. host_ is cleared before EndDialog, which is called through a local copy.
  if (host_ != nullptr && phase_ != 3) {
    host_->StopTimer(kTryFirmPhase1Timer);
    host_->StopTimer(kTryFirmPhase2Timer);
    phase_ = 3;
    DialogHost* host = host_;
    host_ = nullptr;  // the host lives only as long as the run
    host->EndDialog(result);
  }
}

void CTryFirm::OnCommand(int id) {
  if (id == kIdOk) {
    // OK counts only in phase 2 while enabled; Cancel ends the run in any phase.
    if (phase_ == 2 && okEnabled_) Finish(kTryFirmConfirmed);
  } else if (id == kIdCancel) {
    Finish(kTryFirmCancelled);
  }
}

bool CTryFirm::OnKeyDown(DialogKey key) {
  // Enter never confirms: OK needs a click.
  return key == DialogKey::Enter;
}

void CTryFirm::OnClose() { Finish(kTryFirmCancelled); }

int32_t CTryFirm::RewriteTransferData(CustomerUi& ui, WString& functionCode, WString& clearResult,
                                      WString& encResult) {
  WString text;
  // Record B is deciphered, and the four units after its third "||" become the function code:
  // "A||B||C||XXXX||D" turns into "A||B||C||2561||D". With fewer than three separators, or with no
  // four-unit code, the text is kept.
  if (TryFirmSessionDecipher(session_.keyHash, session_.encSessionKey, session_.encB, text) != 0) {
    ui.MessageBox(kTryFirmCipherError, kTryFirmCipherCaption);
    return -1;
  }
  functionCode = functionCode_;

  std::size_t pos = 0;
  bool found = true;
  for (int i = 0; i < 3; ++i) {
    std::size_t at = text.find(u"||", pos);
    if (at == WString::npos) {
      found = false;
      break;
    }
    pos = at + 2;
  }
  if (found && functionCode_.size() == 4) {
    // The length is capped at what remains after the separator, so a shorter tail is replaced
    // whole.
    text.replace(pos, std::min<std::size_t>(4, text.size() - pos), functionCode_);
  }
  // The record always ends in "||" before it is enciphered again; clearResult gets that plain
  // text, and the working copy is wiped.
  if (!text.ends_with(u"||")) text += u"||";

  clearResult = text;
  int32_t rc = TryFirmSessionEncipher(session_.keyHash, session_.encSessionKey, text, encResult);
  SecureWipe(text.data(), text.size() * sizeof(char16_t));
  return rc;
}

int32_t TryFirmResultCode(int result) {
  switch (result) {
    case kTryFirmConfirmed:
      return kCardOk;
    case kTryFirmFirstCheckFailed:
      return kCardAccountMismatch;
    case kTryFirmLaterCheckFailed:
      return kCardSecondValueMismatch;
    default:
      return kCardCancelled;
  }
}

int32_t ConfirmWithTryFirm(CustomerUi& ui, ReaderSlot slot, const Bstr& message, const Bstr& valueA,
                           const Bstr& valueB, const Bstr& valueC, int mode) {
  CTryFirm dialog(slot, message, valueA, valueB, valueC, mode);
  // The dialog exists only for this call, so its destructor wipes the session texts and valueC_ as
  // soon as the result has been read.
  return TryFirmResultCode(ui.RunDialog(dialog));
}

}  // namespace varnok64
