#pragma once
// CTryFirm: the confirmation dialog that stands between a page's request and
// a card command. It shows the transaction data of a tagged message, checks
// that the account and amount shown are those that will go to the card, and
// demands that the customer takes the card out of the reader and puts it
// back within the countdown before OK can be pressed.
//
// This is the dialog's model: state and reactions, no drawing. A CustomerUi
// runs it (RunDialog) and a view draws it from the accessors below.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/customer_ui.h"
#include "base/types.h"
#include "reader/reader_session.h"

namespace varnok64 {

// Results of a run.
inline constexpr int kTryFirmConfirmed = 1;
inline constexpr int kTryFirmCancelled = 2;
inline constexpr int kTryFirmFirstCheckFailed = 101;  // the account is not in the message
inline constexpr int kTryFirmLaterCheckFailed = 102;  // amount or transfer-in account not in the message

// Timers of the two phases (250 ms each).
inline constexpr int kTryFirmPhase1Timer = 4097;
inline constexpr int kTryFirmPhase2Timer = 4100;
inline constexpr std::chrono::milliseconds kTryFirmTick{250};

inline constexpr std::size_t kTryFirmSlotCount = 19;
// A slot holds 280 characters with its terminator; longer values are cut.
inline constexpr std::size_t kTryFirmSlotChars = 279;

// Control identifiers of the dialog, by slot: Tag1 -> 1011 ... Tag17 -> 1001 ...
inline constexpr std::array<int, kTryFirmSlotCount> kTryFirmSlotControls = {
    1011, 1012, 1013, 1014, 1015, 1016, 1017, 1018, 1019, 1020,
    1021, 1022, 1023, 1024, 1025, 1026, 1001, 1028, 1029};
inline constexpr int kTryFirmHeading = 1011;
inline constexpr int kTryFirmAccountField = 1021;  // the protected field of row 4
inline constexpr int kTryFirmEmailEdit = 1001;
inline constexpr int kTryFirmCountdown = 1030;
inline constexpr int kTryFirmPicture = 1036;

// The rows of the dialog from top to bottom (label, value).
struct TryFirmRow {
  int label;
  int value;
};
inline constexpr std::array<TryFirmRow, 8> kTryFirmRows = {{{1014, 1015},
                                                            {1016, 1017},
                                                            {1018, 1019},
                                                            {1020, 1021},
                                                            {1022, 1023},
                                                            {1024, 1025},
                                                            {1026, 1001},
                                                            {1028, 1029}}};

inline constexpr char16_t kTryFirmTitle[] = u"青嵐銀行_網路eATM";
inline constexpr char16_t kTryFirmCipherCaption[] = u"青嵐商業銀行 WEB ATM";
inline constexpr char16_t kTryFirmCipherError[] = u"加密資料錯誤";
inline constexpr char16_t kTryFirmPhase1Expired[] = u"超過允許插拔時間,取消交易";
inline constexpr char16_t kTryFirmPhase2Expired[] = u"超過允許交易時間，取消交易。";

// The bank's own three-digit code, used by the function code of mode 23.
// Setting: environment variable VARNOK64_BANK_CODE (three digits); anything
// else gives the default below.
inline constexpr char16_t kDefaultOwnBankCode[] = u"998";
WString OwnBankCode();

// The card probe of the countdown: 0 when a card answers in the dialog's
// reader, else the connect error. The product uses CardConnect on the reader
// name (which also reconnects the card in the session table).
using CardPresenceProbe = std::function<int32_t()>;
CardPresenceProbe ReaderCardProbe(WString readerName);

// --- Text helpers of the dialog (exposed for the tests) -------------------

// The <TagN>...</TagN> items of a message (case-insensitive tag names); the
// last complete pair of each tag wins; values are cut to kTryFirmSlotChars.
std::array<WString, kTryFirmSlotCount> ExtractTryFirmTags(WStringView message);

// The three texts an amount (14 digits, the last two hundredths) may be
// shown as, best first.
std::array<WString, 3> AmountCandidates(WStringView amount);

// The amount check against a slot: true when the amount is shown there; the
// slot's digit run then gets thousands separators.
bool CheckAmountText(WStringView amount, WString& slot);

// The account check: the value occurs in the slot after its leading spaces.
bool CheckAccountText(WStringView value, WStringView slot);

// Session texts set by TransferProc and CommAccountProc before the run.
struct TryFirmSession {
  WString keyHash;        // the page's session key hash text
  WString encSessionKey;  // the enciphered session key text
  WString encA;           // enciphered record A (hexadecimal)
  WString encB;           // enciphered record B (hexadecimal)
  int serviceType = 0;    // 0, 1 or 2
};

class CTryFirm final : public DialogModel {
 public:
  // The probe watches the slot's reader, by the name the reader session
  // table holds for the slot. valueA: amount; valueB: account; valueC: transfer-in account, record A
  // (mode 23) or the common-account text; each may be null.
  CTryFirm(ReaderSlot slot, Bstr message, Bstr valueA, Bstr valueB, Bstr valueC, int mode);
  ~CTryFirm() override;

  // Replaces the probe (tests watch a scripted reader).
  void SetProbe(CardPresenceProbe probe) { probe_ = std::move(probe); }
  void SetSession(TryFirmSession session);
  void SetOwnBankCode(WString code) { ownBankCode_ = std::move(code); }

  // DialogModel
  std::string_view Kind() const override { return "CTryFirm"; }
  void OnStart(DialogHost& host) override;
  void OnTimer(int id) override;
  void OnCommand(int id) override;
  bool OnKeyDown(DialogKey key) override;
  void OnClose() override;

  // Mode 23, after a result of 1 (the run has ended): builds the record for
  // the page with the function code. 0, -1 (deciphering failed, after a
  // message to the customer) or the code of a failed encipherment.
  int32_t RewriteTransferData(CustomerUi& ui, WString& functionCode, WString& clearResult, WString& encResult);

  // --- What the view draws ------------------------------------------------
  int Mode() const { return mode_; }
  ReaderSlot Slot() const { return slot_; }
  const WString& ReaderName() const { return readerName_; }
  const std::array<WString, kTryFirmSlotCount>& Slots() const { return slots_; }
  // The text of a static or of the edit 1001; empty for unknown ids.
  WString ControlText(int id) const;
  bool IsVisible(int id) const;
  // The countdown text (1030).
  const WString& CountdownText() const { return countdown_; }
  bool OkEnabled() const { return okEnabled_; }
  // Separator lines along the visible rows (all modes but 0 and 5).
  bool DrawsRowSeparators() const { return mode_ != 0 && mode_ != 5; }
  // Height step of the last rows (1001, 1028, 1029): 0 for fewer than 42
  // characters in slot 17, 1 for 42 to 83, 2 for the template's size.
  int LastRowsStep() const { return lastRowsStep_; }
  // The protected field 1021: its text, display mode (6 plain, 0 protected)
  // and, when protected, the key offset.
  const WString& AccountFieldText() const { return accountText_; }
  int AccountFieldMode() const { return accountMode_; }
  bool AccountFieldProtected() const { return accountProtected_; }
  int AccountFieldKeyOffset() const { return accountKeyOffset_; }

  // --- State, for the caller and the tests -------------------------------
  int SecondsLeft() const { return countdownSeconds_; }
  int RemovalCount() const { return removals_; }
  int Phase() const { return phase_; }  // 0 start, 1, 2, 3 ended
  const WString& BankCodeText() const { return bankCode_; }
  const WString& FunctionCode() const { return functionCode_; }

 private:
  int RunChecks();
  void PrepareMode23();
  void ApplyLayout();
  void SetControl(int id, WString text);
  void Phase1Tick();
  void Phase2Tick();
  void Finish(int result);
  WString Phase2Text(int seconds) const;

  ReaderSlot slot_;
  WString readerName_;
  Bstr message_;
  Bstr valueA_;
  Bstr valueB_;
  Bstr valueC_;
  int mode_;
  TryFirmSession session_;
  WString ownBankCode_;
  CardPresenceProbe probe_;
  DialogHost* host_ = nullptr;

  std::array<WString, kTryFirmSlotCount> slots_{};
  std::array<WString, kTryFirmSlotCount> controls_{};  // texts of the slot controls, by slot index
  std::array<bool, kTryFirmSlotCount> visible_{};
  WString countdown_;
  bool okEnabled_ = false;
  int lastRowsStep_ = 2;
  WString accountText_;
  int accountMode_ = 6;
  bool accountProtected_ = false;
  int accountKeyOffset_ = 0;

  int countdownSeconds_ = 59;
  int removals_ = 0;
  int ticks1_ = 0;
  int ticks2_ = 0;
  int phase_ = 0;
  WString prepared_;
  WString bankCode_;
  WString functionCode_;
};

// The card operations' reading of a result: 1 -> 0 (go on), 101 -> 0x5115,
// 102 -> 0x5116, anything else -> 0x5114.
int32_t TryFirmResultCode(int result);

// Builds the dialog for the slot's reader, runs it with the customer and
// gives TryFirmResultCode of its result.
int32_t ConfirmWithTryFirm(CustomerUi& ui, ReaderSlot slot, const Bstr& message, const Bstr& valueA,
                           const Bstr& valueB, const Bstr& valueC, int mode);

}  // namespace varnok64
