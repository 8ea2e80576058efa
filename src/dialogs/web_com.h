#pragma once
// CWebComDlg: the common-account form. The page describes up to ten fields in
// a descriptor (drop-down lists, and text fields typed on the graphic keyboard
// or in an ordinary edit box); the customer fills them in under a countdown.
// On OK the values are joined into one clear text, the first PIN field (Type
// 6) is verified on the card, and the clear text is enciphered with the
// page's session key.
//
// CommAccountOperation is the whole flow behind the CommAccountProc method:
// connect the named reader, run the form, confirm its summary on CTryFirm,
// verify the PIN on the reader's keypad when the form has no PIN field, and
// release the reader.
//
// The model holds no Qt; a view draws it from the accessors and forwards the
// customer's clicks, selections and edits.

#include <array>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/customer_ui.h"
#include "base/types.h"
#include "dialogs/descriptor.h"
#include "dialogs/graphic_keyboard.h"
#include "dialogs/web_com_codes.h"
#include "reader/reader_session.h"

namespace varnok64 {

inline constexpr int kWebComMaxFields = 10;
inline constexpr std::size_t kWebComTitleChars = 64;
inline constexpr std::size_t kWebComEditChars = 128;       // an edit box holds at most this
inline constexpr std::size_t kWebComItemChars = 80;        // of a chosen list item
inline constexpr std::size_t kWebComCodeChars = 3;         // of the value after "%%"
inline constexpr std::size_t kWebComClipboardChars = 256;  // of a pasted text
inline constexpr int kWebComDefaultSeconds = 180;
inline constexpr int kWebComTimer = 4097;
inline constexpr std::chrono::milliseconds kWebComTick{200};
inline constexpr int kWebComTicksPerSecond = 5;
inline constexpr int kWebComCountdownShownFrom = 60;  // the label shows the last 60 seconds

// Control identifiers of the form (template 205).
inline constexpr int kWebComTitleId = 1011;
inline constexpr int kWebComCountdownId = 1033;
inline constexpr int WebComLabelId(int row) { return 1012 + 2 * row; }
inline constexpr int WebComDisplayId(int row) { return 1013 + 2 * row; }
inline constexpr int WebComListId(int row) { return 1091 + row; }
inline constexpr int WebComEditId(int row) { return 1001 + row; }

// Edit-box control characters that a digits field lets through.
inline constexpr char16_t kWebComBackspace = 0x08;
inline constexpr char16_t kWebComCtrlC = 0x03;
inline constexpr char16_t kWebComCtrlV = 0x16;

// The control that shows a row's value.
enum class WebComControl { List, Edit, Display };

// One field of the form, from one AtmNode element.
struct WebComField {
  WString name;
  char16_t type = u'0';     // '0'..'7' (anything else reads as '0')
  char16_t keyType = u'0';  // first character of KeyType
  char16_t ciph = u'0';
  int min = 0;
  int defaultValue = 0;  // drop-down: item chosen at start; text field: maximum length
  AtmList list;          // drop-downs: the items, deciphered
  bool listEnabled = false;
  std::size_t selected = 0;
  WString content;  // text fields: the default value as written (hexadecimal when enciphered)
  WString edit;     // the edit box's text

  bool DropDown() const { return type == u'0' || type == u'1' || type == u'2'; }
  bool Secret() const { return type == u'6' || type == u'7'; }
};

// "%3d 秒後自動登出".
WString WebComCountdownText(int seconds);

class CWebComDlg final : public DialogModel {
 public:
  CWebComDlg(Bstr descriptor, Bstr sessionKeyHash, Bstr encSessionKey, ReaderSlot slot);
  ~CWebComDlg() override;
  CWebComDlg(const CWebComDlg&) = delete;
  CWebComDlg& operator=(const CWebComDlg&) = delete;

  // DialogModel
  std::string_view Kind() const override { return "CWebComDlg"; }
  void OnStart(DialogHost& host) override;
  void OnTimer(int id) override;
  // OK, Cancel and the keyboard's keys and radios.
  void OnCommand(int id) override;
  // Enter is swallowed in every field.
  bool OnKeyDown(DialogKey key) override;
  void OnClose() override;

  // --- Events of the view ----------------------------------------------------
  // A click on a row, or the focus in its list or edit box.
  void ActivateRow(int row);
  // The customer chose item `index` of a row's list.
  void SelectItem(int row, std::size_t index);
  // Whether a character typed into a row's edit box is taken.
  bool AcceptEditCharacter(int row, char16_t c) const;
  // Whether a pasted text may go into a row's edit box; a digits field
  // refuses any other character with a message.
  bool AcceptPaste(int row, WStringView clipboard);
  // The edit box's text changed.
  void SetEditText(int row, WStringView text);

  // --- What the view draws ---------------------------------------------------
  const WString& Caption() const { return caption_; }
  const WString& Title() const { return title_; }
  const WString& CountdownText() const { return countdown_; }
  bool CountdownVisible() const { return countdownVisible_; }
  int SecondsLeft() const { return seconds_; }
  int FunType() const { return funType_; }
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  const WebComField& Field(int row) const { return fields_.at(static_cast<std::size_t>(row)); }
  WebComControl ValueControl(int row) const;
  // Most characters the row's edit box takes.
  std::size_t EditLimit(int row) const;
  bool OkEnabled() const { return okEnabled_; }
  CGraphicKeyboard& Keyboard() { return keyboard_; }
  const CGraphicKeyboard& Keyboard() const { return keyboard_; }

  // --- Results, after OK -----------------------------------------------------
  const WString& ClearText() const { return clear_; }
  const WString& EncText() const { return enc_; }
  // Every field's name, Type and value for the confirmation summary (PIN and
  // secret fields carry no value).
  std::vector<FormField> SummaryFields() const;

 private:
  bool ReadDescriptor();
  void FillDefaults();
  void CheckSession();
  void RecheckOk();
  bool RowFilled(int row) const;
  bool ValidRow(int row) const { return row >= 0 && row < FieldCount(); }
  int MaxTyped(int row) const;
  void Ok();
  void Finish(int result);
  void WipeResults();

  Bstr descriptor_;
  Bstr sessionKeyHash_;
  Bstr encSessionKey_;
  ReaderSlot slot_;
  DialogHost* host_ = nullptr;
  CGraphicKeyboard keyboard_;

  WString caption_ = kDefaultCaption;
  WString title_;
  WString countdown_ = kWebComTemplateCountdown;
  bool countdownVisible_ = false;
  int seconds_ = kWebComDefaultSeconds;
  int ticks_ = 0;
  int funType_ = kFunTypeAbsent;
  std::vector<WebComField> fields_;
  bool okEnabled_ = false;

  std::array<WString, kWebComMaxFields> values_{};  // the field-values table
  WString clear_;
  WString enc_;
};

// The flow of CommAccountProc. Only a call that returns 0 writes the clear
// text to respData and the enciphered text to encCommAcc.
int32_t CommAccountOperation(CustomerUi& ui, const Bstr& pReaderName, const Bstr& pSessionKeyHash,
                             const Bstr& pCpukEncSessionKey, const Bstr& pCommonInfo, WString& respData,
                             WString& encCommAcc);

}  // namespace varnok64
