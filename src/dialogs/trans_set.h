#pragma once
// CTransSet: the dialog in which the customer picks or types the account that
// receives money, from three sources the descriptor lists (designated
// accounts, common accounts, another account typed with the on-screen keypad
// or the computer keyboard and a bank from the third list), with an optional
// e-mail notice, against a countdown. On OK it builds record A (for the card
// and the confirmation dialog) and record B (for the page) and enciphers both
// with the page's session key.
//
// This is the dialog's model: state and reactions, no drawing. The digits
// typed on the keypad and the keypad layout live only in the protected form of
// CGraphicKeyboard.
//
// TransferProc and TransferProcSnd run the whole descriptor-driven transfer
// around it: the card, this dialog, the confirmation dialog in mode 23, the
// PIN and the card transaction.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "base/customer_ui.h"
#include "base/types.h"
#include "card/transaction.h"
#include "dialogs/descriptor.h"
#include "dialogs/graphic_keyboard.h"
#include "dialogs/trans_set_codes.h"
#include "reader/reader_session.h"

namespace varnok64 {

// Control identifiers of the dialog.
inline constexpr int kTransSetAccountEdit = 1001;  // account typed with the computer keyboard
inline constexpr int kTransSetEmailEdit = 1002;
inline constexpr int kTransSetFrame0 = 1011;
inline constexpr int kTransSetFrame1 = 1012;
inline constexpr int kTransSetFrame2 = 1013;
inline constexpr int kTransSetAccountLabel = 1014;
inline constexpr int kTransSetDigitField = 1015;  // the digits typed on the keypad, protected
inline constexpr int kTransSetCountdown = 1016;
inline constexpr int kTransSetEmailLabel = 1017;
inline constexpr int kTransSetEmailHint = 1018;
inline constexpr int kTransSetSourceRadio = 1037;  // 1037 + source
inline constexpr int kTransSetGraphicRadio = 1040;
inline constexpr int kTransSetNormalRadio = 1041;
inline constexpr int kTransSetFirstDigitKey = 1042;  // 1042..1051
inline constexpr int kTransSetCorrectKey = 1052;
inline constexpr int kTransSetClearKey = 1053;
inline constexpr int kTransSetAddCommon = 1081;
// Combo box of each source: 0 designated, 1 common, 2 banks of a typed account.
inline constexpr std::array<int, 3> kTransSetCombos = {1093, 1091, 1092};

inline constexpr int kTransSetTimer = 4097;
inline constexpr std::chrono::milliseconds kTransSetTick{200};
inline constexpr int kTransSetTicksPerSecond = 5;
inline constexpr int kTransSetDefaultSeconds = 180;
inline constexpr int kTransSetLabelSeconds = 60;  // the countdown shows from here down
inline constexpr std::size_t kTransSetAccountChars = 16;

inline constexpr char16_t kTransSetAccountCaption[] = u"轉入帳號";
inline constexpr char16_t kTransSetEmailCaption[] = u"Email通知";
inline constexpr char16_t kTransSetAddCommonCaption[] = u"加入常用帳號";
inline constexpr char16_t kTransSetGraphicCaption[] = u"使用圖形鍵盤";
inline constexpr char16_t kTransSetNormalCaption[] = u"使用一般鍵盤";
inline constexpr char16_t kTransSetCorrectCaption[] = u"更正";
inline constexpr char16_t kTransSetClearCaption[] = u"清除";
inline constexpr char16_t kTransSetOkCaption[] = u"確定";
inline constexpr char16_t kTransSetCancelCaption[] = u"取消";

// What a view needs of one control.
struct TransSetControl {
  bool visible = true;
  bool enabled = true;
  bool checked = false;
  WString text;
};

// The records of an accepted dialog; each text is wiped when it goes.
struct TransSetResult {
  WString recordA;
  WString recordB;
  WString encA;  // upper-case hexadecimal
  WString encB;

  TransSetResult() = default;
  TransSetResult(const TransSetResult&) = delete;
  TransSetResult& operator=(const TransSetResult&) = delete;
  TransSetResult(TransSetResult&&) noexcept = default;
  TransSetResult& operator=(TransSetResult&&) noexcept = default;
  ~TransSetResult();
};

class CTransSet final : public DialogModel {
 public:
  CTransSet(Bstr descriptor, Bstr sessionKeyHash, Bstr encSessionKey, ReaderSlot slot);
  ~CTransSet() override;

  // DialogModel
  std::string_view Kind() const override { return "CTransSet"; }
  void OnStart(DialogHost& host) override;
  void OnTimer(int id) override;
  // OK, Cancel, the source radios, the keyboard radios, the keypad, the check box.
  void OnCommand(int id) override;
  // Enter is swallowed anywhere in the dialog.
  bool OnKeyDown(DialogKey key) override;
  void OnClose() override;

  // --- Further events the view forwards ------------------------------------
  // A combo box or edit 1001 got the focus.
  void OnFocus(int id);
  // The customer picked item `index` of a combo box.
  void OnSelect(int comboId, int index);
  // A left-button release inside field 1015 (the view checks the margins).
  void OnDigitFieldClicked();
  // A character typed into edit 1001 or 1002 (Backspace is u'\b'); false
  // when it was swallowed. The model holds the edits' texts: the character
  // is appended (Backspace removes the last one).
  bool OnChar(int editId, char16_t ch);
  // The Delete key in edit 1001.
  void OnDeleteKey(int editId);
  // Ctrl+V in an edit with the clipboard's text; false when swallowed.
  bool OnPaste(int editId, WStringView clipboard);

  // --- What the view draws ----------------------------------------------------
  const TransSetControl& Control(int id) const;
  const WString& Caption() const { return caption_; }
  // The text of edit 1001 or 1002 (empty for other ids).
  const WString& EditText(int id) const;
  // Display names of the items of a source's list, and the selected one.
  const std::vector<WString>& Items(int source) const {
    return display_.at(static_cast<std::size_t>(source));
  }
  int Selection(int source) const { return selected_.at(static_cast<std::size_t>(source)); }
  // KeyType 0, 1 and 2 drop the row of the keyboard radios.
  bool Compact() const { return keyType_ <= 2; }
  bool OkEnabled() const { return okEnabled_; }
  const CGraphicKeyboard& Keypad() const { return *keypad_; }

  // --- State, for the caller and the tests ----------------------------------
  int KeyType() const { return keyType_; }
  int AddComm() const { return addComm_; }
  int FoxShow() const { return foxShow_; }
  int Source() const { return source_; }
  bool GraphicMode() const { return graphic_; }
  char16_t Marker() const { return marker_; }
  int SecondsLeft() const { return seconds_; }
  int DigitCount() const { return keypad_->Count(0); }
  bool SourceAvailable(int source) const { return available_.at(static_cast<std::size_t>(source)); }
  // The records after OK; moved out once (empty after a cancel or a failure).
  TransSetResult TakeResult() { return std::move(result_); }

 private:
  TransSetControl& Ctl(int id) { return controls_[id]; }
  void ReadDescriptor();
  void SelectSource(int source);
  void KeypadMode();
  void NormalMode();
  bool KeyboardInUse() const { return keyType_ == 2 || (keyType_ >= 3 && !graphic_); }
  void EvaluateOk();
  void FillEmailFromCommon();
  void PressKeypad(int id);
  void Accept();
  void Finish(int result);

  Bstr descriptor_;
  Bstr keyHash_;
  Bstr encKey_;
  ReaderSlot slot_;
  DialogHost* host_ = nullptr;
  bool ended_ = false;

  WString caption_ = kDefaultCaption;
  int keyType_ = 0;
  int addComm_ = 0;
  int foxShow_ = 0;
  int check_ = 0;
  int seconds_ = kTransSetDefaultSeconds;
  int ticks_ = 0;

  std::vector<AtmNode> nodes_;
  std::array<bool, 3> available_{};
  std::array<std::vector<WString>, 3> display_{};
  std::array<std::vector<WString>, 3> extras_{};  // "$$" texts of sources 0 and 1
  std::array<int, 3> selected_{};

  int source_ = 0;
  bool graphic_ = true;
  char16_t marker_ = kMarkerDesignated;
  bool okEnabled_ = false;
  std::unique_ptr<CGraphicKeyboard> keypad_;
  WString account_;  // edit 1001
  WString email_;    // edit 1002
  std::map<int, TransSetControl> controls_;
  TransSetResult result_;
};

// --- TransferProc / TransferProcSnd ------------------------------------------

struct TransferProcArgs {
  Bstr pPCode, pFdid, pFdChkCode, pMoney, pAccount, pReaderName, pPassword, pShowMsg;
  Bstr pSessionKeyHash, pCpukEncSessionKey, CommonInfo, pServiceType;
};

// The import-account texts the flow sets (m_strClearImportAccount, m_strEncImportAccount).
struct ImportAccountFields {
  WString& clear;
  WString& enc;
};

// The whole flow; withPassword selects TransferProc (the page's PIN is
// verified) over TransferProcSnd (the reader's keypad collects it).
int32_t RunTransferProc(TransactionEnv env, bool withPassword, const TransferProcArgs& args,
                        TransactionFields& out, ImportAccountFields import);

}  // namespace varnok64
