#pragma once
// CGraphicKeyboard: the on-screen keyboard of the common-account dialogs,
// worked with the mouse alone. Its 36 character keys are shuffled from the
// CSPRNG each time a dialog opens; the layout, the key captions, every typed
// character and the field displays exist only in protected form (ProtectText
// and the dialog's data key), and work buffers are overwritten with random
// bytes right after use.
//
// This is the keyboard's logic, without drawing. The dialog model that owns
// it forwards the keyboard's commands (OnCommand) and field activations; a
// view draws the keys from KeyCaption/KeyOffset and the value displays from
// Display.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "base/secure_buffer.h"
#include "base/types.h"
#include "crypto/protect.h"

namespace varnok64 {

inline constexpr int kKeyboardDigitKeys = 10;
inline constexpr int kKeyboardCharacterKeys = 36;  // digits 0..9, letters 10..35
inline constexpr int kKeyboardCorrectKey = 36;     // key index of "更正"
inline constexpr int kKeyboardMaxFields = 10;
inline constexpr int kKeyboardFieldChars = 48;  // characters a field can hold
inline constexpr std::size_t kKeyboardSlotSize = 16;

// Control identifiers of the keyboard in the common-account dialog.
inline constexpr int kKeyboardFirstDigitId = 1042;   // 1042..1051: key indices 0..9
inline constexpr int kKeyboardFirstLetterId = 1052;  // 1052..1077: key indices 10..35
inline constexpr int kKeyboardCorrectId = 1078;
inline constexpr int kKeyboardClearId = 1079;
inline constexpr int kKeyboardCaseId = 1080;
inline constexpr int kKeyboardOrdinaryRadioId = 1037;
inline constexpr int kKeyboardGraphicRadioId = 1038;
inline constexpr int kKeyboardHintId = 1032;

inline constexpr char16_t kKeyboardCorrectCaption[] = u"更正";
inline constexpr char16_t kKeyboardClearCaption[] = u"清除";
inline constexpr char16_t kKeyboardCaseCaption[] = u"大/小寫";
inline constexpr char16_t kKeyboardOrdinaryCaption[] = u"使用一般鍵盤";
inline constexpr char16_t kKeyboardGraphicCaption[] = u"使用圖形鍵盤";
inline constexpr char16_t kKeyboardTemplateHint[] = u"22  - 請使用動態鍵盤";
inline constexpr char16_t kKeyboardHintGraphic[] = u"請使用圖形鍵盤輸入";
inline constexpr char16_t kKeyboardHintOrdinary[] = u"請使用一般鍵盤輸入";
inline constexpr char16_t kKeyboardHintDropDown[] = u"請在下拉式選單選擇";

// Display modes the keyboard gives a field's value display (those of the
// protected field).
inline constexpr int kKeyboardDisplayProtectedCells = 0;
inline constexpr int kKeyboardDisplayStars = 3;           // plain text: one star per character
inline constexpr int kKeyboardDisplayProtectedWhole = 7;  // protected text drawn at once

// The descriptor's <KeyOrder>: 1 only when its text starts with "1".
int KeyOrderFromText(WStringView text);

// One field of the form as the keyboard sees it (attributes of its AtmNode).
struct KeyboardField {
  char16_t type = u'3';     // Type: 0..2 drop-down, 3 digits, 4 letters and digits, 5 clear, 6 PIN, 7 secret
  char16_t keyType = u'0';  // KeyType: how the field is typed
  int maxLength = kKeyboardFieldChars;               // Default: at most this many characters
  int minLength = 0;                                 // min
  int displayMode = kKeyboardDisplayProtectedCells;  // value display of types other than 5, 6 and 7
};

enum class KeyboardKeys {
  Hidden,  // no keyboard
  Digits,  // digit keys, "更正" and "清除"
  All,     // digits, letters and the case key as well
};

// What the keyboard shows while a field is active.
struct KeyboardShow {
  KeyboardKeys keys = KeyboardKeys::Hidden;
  bool radios = false;  // the field can switch between the two keyboards
  WStringView hint;     // text of the hint line
};

// The value display of a field: the text the display holds and its mode.
// In the protected modes the text is ProtectText's form at DisplayOffset().
struct KeyboardDisplay {
  WString text;
  int mode = kKeyboardDisplayProtectedCells;
};

// Whether a field starts on the graphic keyboard.
bool InitialGraphicFlag(int fieldIndex, char16_t keyType);
// The keyboard of a field by its Type, KeyType, graphic flag and the form's <FunType>.
KeyboardShow KeyboardFor(const KeyboardField& field, bool graphic, int funType);

class CGraphicKeyboard {
 public:
  // Opens the keyboard of one dialog: draws the display offset, the storage
  // table and offset of a new data key, and the 36 key offsets; lays out the
  // keys (1, 2, ... 9, 0 with keyOrder 1, else shuffled) and protects their captions.
  explicit CGraphicKeyboard(int keyOrder = 0);
  ~CGraphicKeyboard();
  CGraphicKeyboard(const CGraphicKeyboard&) = delete;
  CGraphicKeyboard& operator=(const CGraphicKeyboard&) = delete;

  // The form's fields (at most kKeyboardMaxFields are kept) and <FunType>;
  // sets each field's graphic flag, clears every field and activates the
  // first field (with <FunType> 2 the first of Type 6 or 7).
  void SetFields(std::vector<KeyboardField> fields, int funType);
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  const KeyboardField& Field(int field) const { return fields_.at(static_cast<std::size_t>(field)); }

  // A key of the keyboard (control ids above); false for any other id. A
  // character key that the active field's keyboard does not show does nothing.
  bool OnCommand(int id);
  // Makes `field` the active one (a click on its row, the focus in its list or edit box).
  void Activate(int field);
  int ActiveField() const { return active_; }
  KeyboardShow Show() const;

  // Types key `keyIndex` (0..35) into `field`, or removes its last character
  // (36 and above). 0, or -1 when the field is full or, on correction, empty
  // (or the field does not exist); nothing changes then.
  int PressKey(int keyIndex, int field, int maxLength);
  // Stores one 8-bit character as a typed one (default values of a field).
  int TypeCharacter(int field, std::uint8_t character, int maxLength);
  // Empties the field; its slots get fresh random bytes.
  void ClearField(int field);
  // The typed characters, one byte each.
  SecureBytes ReadField(int field) const;
  int Count(int field) const;
  // The field holds at least its minimum number of typed characters.
  bool MeetsMinimum(int field) const;

  // Case key: letters switch between capitals and small letters.
  void ToggleCase();
  bool SmallLetters() const { return small_; }

  // The two keyboards of a field (radio buttons 1037 and 1038). Switching to
  // the ordinary keyboard clears what was typed on the graphic one.
  void SwitchToOrdinary(int field);
  void SwitchToGraphic(int field);
  bool GraphicFlag(int field) const;

  // --- What the view draws ------------------------------------------------
  // Protected caption of character key 0..35 and the display-table offset it
  // was protected at.
  const WString& KeyCaption(int keyIndex) const { return captions_.at(static_cast<std::size_t>(keyIndex)); }
  int KeyOffset(int keyIndex) const { return keyOffsets_.at(static_cast<std::size_t>(keyIndex)); }
  // Offset at which the field displays are protected.
  int DisplayOffset() const { return displayOffset_; }
  const KeyboardDisplay& Display(int field) const { return displays_.at(static_cast<std::size_t>(field)); }
  // The hint line.
  WStringView Hint() const { return hint_; }

  // Every buffer the keyboard holds, for inspection of its memory by tests.
  std::vector<std::span<const std::uint8_t>> HeldBuffers() const;

 private:
  void ShuffleLayout(int keyOrder);
  void ShowKeyCaptions();
  SecureBytes PlainLayout() const;
  SecureBytes PlainField(int field) const;
  bool StoreCharacter(int field, std::uint8_t character);
  void Redisplay(int field, const SecureBytes& plain);
  bool ValidField(int field) const { return field >= 0 && field < kKeyboardMaxFields; }
  std::uint8_t* Slot(int field, int index);
  const std::uint8_t* Slot(int field, int index) const;

  int displayOffset_ = 0;
  int table_ = 0;
  int keyOffset_ = 0;
  std::array<std::uint8_t, kDataKeySize> storedKey_{};
  SecureBytes storedLayout_;  // 40 bytes enciphered under the data key
  std::array<int, kKeyboardCharacterKeys> keyOffsets_{};
  std::array<WString, kKeyboardCharacterKeys> captions_{};
  bool small_ = false;

  std::array<SecureBytes, kKeyboardMaxFields> slots_{};  // 48 slots of 16 bytes per field
  std::array<int, kKeyboardMaxFields> counts_{};
  std::array<bool, kKeyboardMaxFields> graphic_{};
  std::array<KeyboardDisplay, kKeyboardMaxFields> displays_{};
  SecureBytes scratch_;  // 16 bytes through which each typed character passes

  std::vector<KeyboardField> fields_;
  int funType_ = 0;
  int active_ = 0;
  WStringView hint_ = kKeyboardTemplateHint;
};

}  // namespace varnok64
