/*
 * Implements an on-screen keyboard whose key layout, key captions, typed characters and field
 * displays are kept only enciphered under a per-keyboard data key or in ProtectText form. The
 * constructor draws random offsets and the data key, orders or shuffles the 36 character keys and
 * enciphers the 40-byte layout. A key press deciphers the layout just long enough to find its
 * character, which StoreCharacter enciphers into the next 16-byte slot of the field; PlainField
 * deciphers the slots back and Redisplay rebuilds the field's display after every change.
 * SetFields and Activate pick the active field, and KeyboardFor decides the keys, radios and hint
 * that OnCommand checks before acting.
 */
#include "dialogs/graphic_keyboard.h"

#include <algorithm>
#include <utility>

#include "crypto/cipher_codes.h"
#include "crypto/random.h"

namespace varnok64 {
namespace {

// ShuffleLayout writes only the first 36 bytes, so the 4 filler bytes keep the random values that
// FillRandom gave them.
constexpr std::size_t kLayoutSize = 40;  // 36 key bytes and 4 bytes of filler
constexpr std::size_t kBlockSize = 8;
// Slot byte 0 holds the position of the character inside its block. Bytes 1 and 10..15 keep the
// random fill from ClearField.
constexpr std::size_t kSlotBlock = 2;  // slot bytes 2..9 hold the enciphered block

// One GenerateRandom8 output.
std::array<std::uint8_t, 8> Draw() {
  std::array<std::uint8_t, 8> out{};
  GenerateRandom8(out.data(), kParityNone);
  return out;
}

// Byte `index` of one fresh output, the rest wiped.
std::uint8_t DrawByte(std::size_t index) {
  std::array<std::uint8_t, 8> r = Draw();
  const std::uint8_t value = r[index];
  SecureWipe(r.data(), r.size());
  return value;
}

// Works 8 bytes per draw and copies only what still fits in the last round: a size of 20 takes 8,
// 8 and then 4 bytes.
void FillRandom(std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; i += 8) {
    std::array<std::uint8_t, 8> r = Draw();
    std::copy_n(r.begin(), std::min<std::size_t>(8, size - i), data + i);
    SecureWipe(r.data(), r.size());
  }
}

void FillRandom(SecureBytes& buffer) { FillRandom(buffer.data(), buffer.size()); }

// The characters are overwritten before clear(), so the old text is not left behind in the
// string's buffer.
void WipeText(WString& text) {
  SecureWipe(text.data(), text.size() * sizeof(char16_t));
  text.clear();
}

bool IsOneOf(char16_t c, WStringView set) { return set.find(c) != WStringView::npos; }

}  // namespace

// An empty text gives 0. "12" gives 1 and "01" gives 0, since only the first character counts.
int KeyOrderFromText(WStringView text) { return !text.empty() && text.front() == u'1' ? 1 : 0; }

// Field 0 starts graphic for every KeyType except 2, 5 and 6, while later fields start graphic
// only for 3, 4, 7 and 8. Field 0 with KeyType '0' starts graphic; field 1 with KeyType '0' does
// not.
bool InitialGraphicFlag(int fieldIndex, char16_t keyType) {
  if (fieldIndex == 0) return !IsOneOf(keyType, u"256");
  // 7 and 8 are typed on the graphic keyboard alone (no switch), so they start on it too.
  return IsOneOf(keyType, u"3478");
}

// The hint follows from the keys: Hidden gives the ordinary-keyboard hint and any other keys give
// the graphic one. Drop-down fields (Type 0..2) get the drop-down hint instead.
KeyboardShow KeyboardFor(const KeyboardField& field, bool graphic, int funType) {
  const bool dropDown = IsOneOf(field.type, u"012");
  auto show = [](KeyboardKeys keys, bool radios = false) {
    return KeyboardShow{keys, radios,
                        keys == KeyboardKeys::Hidden ? kKeyboardHintOrdinary : kKeyboardHintGraphic};
  };
  const KeyboardShow list{KeyboardKeys::Hidden, false, kKeyboardHintDropDown};
  if (funType == 2) {
    // Only the secret fields (Type 6 and 7) take keyboard input.
    if (!IsOneOf(field.type, u"67")) return dropDown ? list : show(KeyboardKeys::Hidden);
    if (IsOneOf(field.keyType, u"0134")) return show(KeyboardKeys::Digits);
    if (IsOneOf(field.keyType, u"256")) return show(KeyboardKeys::Hidden);
    return show(KeyboardKeys::All);
  }
  // Without <FunType> 2, a drop-down field shows no keys whatever its KeyType.
  if (dropDown) return list;
  switch (field.keyType) {
    case u'0':
    case u'1':
      return show(KeyboardKeys::Digits);
    case u'2':
      return show(KeyboardKeys::Hidden);
    case u'3':
    case u'4':
    case u'5':
    case u'6':
      // KeyTypes 3..6 follow the field's graphic flag and show the radios. KeyType '4' with the
      // flag off gives no keys, the ordinary hint and the radios.
      return show(graphic ? KeyboardKeys::Digits : KeyboardKeys::Hidden, true);
    case u'7':
    case u'8':
      return show(graphic ? KeyboardKeys::All : KeyboardKeys::Hidden);
    default:
      // Any other KeyType, such as '9', gets every key.
      return show(KeyboardKeys::All);
  }
}

// The data key must exist before ShuffleLayout enciphers the layout under it. The key offsets must
// exist before ShowKeyCaptions protects each caption at its own offset. The table mask stays below
// kStorageTableCount only while that count is a power of two.
CGraphicKeyboard::CGraphicKeyboard(int keyOrder) : storedLayout_(kLayoutSize), scratch_(16) {
  displayOffset_ = DrawByte(2) & kProtectMaxOffset;
  table_ = DrawByte(2) & (kStorageTableCount - 1);
  keyOffset_ = DrawByte(2) & kProtectMaxOffset;
  CreateDataKey(storedKey_.data(), keyOffset_, table_);
  for (int& offset : keyOffsets_) offset = DrawByte(2) & kProtectMaxOffset;
  ShuffleLayout(keyOrder);
  ShowKeyCaptions();
  FillRandom(scratch_);
  // Each field gets 48 × 16 = 768 bytes of slots. ClearField fills them with random bytes and
  // builds the field's empty display.
  for (int field = 0; field < kKeyboardMaxFields; ++field) {
    slots_[static_cast<std::size_t>(field)] = SecureBytes(kKeyboardFieldChars * kKeyboardSlotSize);
    ClearField(field);
  }
}

// Wipes the data key, the key offsets and every protected caption and display text.
CGraphicKeyboard::~CGraphicKeyboard() {
  SecureWipe(storedKey_.data(), storedKey_.size());
  SecureWipe(keyOffsets_.data(), sizeof keyOffsets_);
  for (WString& caption : captions_) WipeText(caption);
  for (KeyboardDisplay& display : displays_) WipeText(display.text);
}

void CGraphicKeyboard::ShuffleLayout(int keyOrder) {
  SecureBytes plain(kLayoutSize);
  FillRandom(plain);
  // With keyOrder 1 the digit keys read 1..9 and then 0: key 9 gets (9 + 1) % 10 = 0.
  if (keyOrder == 1) {
    // 1, 2, ... 9, 0; the letters in alphabetical order.
    for (int i = 0; i < kKeyboardDigitKeys; ++i)
      plain[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i + 1) % 10);
    for (int j = 0; j < 26; ++j) plain[static_cast<std::size_t>(10 + j)] = static_cast<std::uint8_t>('A' + j);
  } else {
    // Each draw is kept when its value is not in the list yet.
    auto drawDistinct = [&](std::size_t at, int count, std::uint8_t base, std::size_t firstByte) {
      std::array<bool, 26> seen{};
      std::size_t byte = firstByte;
      for (int n = 0; n < count;) {
        // The first draw of a list uses byte 4 or 3 of the output and later draws use byte 3.
        // Duplicates are drawn again until all `count` values are placed. For 10 digit keys, a
        // byte of 43 gives 43 % 10 = 3, which becomes key 0's digit unless 3 is already taken.
        const int value = DrawByte(byte) % count;
        byte = 3;
        if (seen[static_cast<std::size_t>(value)]) continue;
        seen[static_cast<std::size_t>(value)] = true;
        plain[at + static_cast<std::size_t>(n++)] = static_cast<std::uint8_t>(base + value);
      }
    };
    // Digits are stored as values 0..9 and become characters only when '0' is added. Letters are
    // stored as the capitals 'A'..'Z'.
    drawDistinct(0, kKeyboardDigitKeys, 0, 4);
    drawDistinct(kKeyboardDigitKeys, 26, 'A', 3);
  }
  // Only the enciphered form is kept in storedLayout_. The plain layout lives in this local buffer
  // alone.
  EncipherWithDataKey(static_cast<int32_t>(kLayoutSize), storedLayout_.data(), plain.data(),
                      storedKey_.data(), keyOffset_, table_);
}

// An empty result means the decipher failed. Each caller checks for empty and stops.
SecureBytes CGraphicKeyboard::PlainLayout() const {
  SecureBytes plain(kLayoutSize);
  if (DecipherWithDataKey(static_cast<int32_t>(kLayoutSize), plain.data(), storedLayout_.data(),
                          storedKey_.data(), keyOffset_, table_) != kCipherOk) {
    return {};
  }
  return plain;
}

// If the layout cannot be deciphered, the captions keep their earlier values. A letter gets 32
// added in small mode, which turns 'A' into 'a'. Each caption is protected as two bytes: the
// character and then a zero.
void CGraphicKeyboard::ShowKeyCaptions() {
  SecureBytes layout = PlainLayout();
  if (layout.empty()) return;
  for (int key = 0; key < kKeyboardCharacterKeys; ++key) {
    const auto k = static_cast<std::size_t>(key);
    std::uint8_t unit[2] = {0, 0};
    unit[0] = key < kKeyboardDigitKeys ? static_cast<std::uint8_t>(layout[k] + '0')
                                       : static_cast<std::uint8_t>(layout[k] + (small_ ? 32 : 0));
    WString caption;
    ProtectText(2, unit, keyOffsets_[k], caption);
    SecureWipe(unit, sizeof unit);
    captions_[k] = std::move(caption);
  }
}

// There is no bounds check here. The count checks in PressKey and TypeCharacter keep `index` below
// kKeyboardFieldChars.
std::uint8_t* CGraphicKeyboard::Slot(int field, int index) {
  return slots_[static_cast<std::size_t>(field)].data() + static_cast<std::size_t>(index) * kKeyboardSlotSize;
}

const std::uint8_t* CGraphicKeyboard::Slot(int field, int index) const {
  return slots_[static_cast<std::size_t>(field)].data() + static_cast<std::size_t>(index) * kKeyboardSlotSize;
}

// Deciphers the first `count` slots and takes the byte at the position that each slot's byte 0
// records. With slot[0] = 5, the character is block[5].
SecureBytes CGraphicKeyboard::PlainField(int field) const {
  const int count = counts_[static_cast<std::size_t>(field)];
  SecureBytes text(static_cast<std::size_t>(count));
  SecureBytes block(kBlockSize);
  for (int k = 0; k < count; ++k) {
    const std::uint8_t* slot = Slot(field, k);
    DecipherWithDataKey(static_cast<int32_t>(kBlockSize), block.data(), slot + kSlotBlock, storedKey_.data(),
                        keyOffset_, table_);
    text[static_cast<std::size_t>(k)] = block[slot[0] & 7];
  }
  return text;
}

// The character is written at a random scratch index 0..15 and then at a random position 0..7 of a
// zeroed block. The scratch area is refilled before the block is enciphered.
bool CGraphicKeyboard::StoreCharacter(int field, std::uint8_t character) {
  const std::uint8_t s = DrawByte(2);
  // The character passes through the scratch area, which is refilled right after.
  const std::size_t at = s & 15;
  scratch_[at] = character;
  const std::uint8_t p = DrawByte(2) % 8;
  SecureBytes block(kBlockSize);
  block[p] = scratch_[at];
  FillRandom(scratch_);
  // The new character goes into the slot just after the last one in use.
  std::uint8_t* slot = Slot(field, counts_[static_cast<std::size_t>(field)]);
  if (EncipherWithDataKey(static_cast<int32_t>(kBlockSize), slot + kSlotBlock, block.data(),
                          storedKey_.data(), keyOffset_, table_) != kCipherOk) {
    // If enciphering fails, neither the position nor the count changes, so the field looks exactly
    // as it did before.
    return false;
  }
  slot[0] = p;
  ++counts_[static_cast<std::size_t>(field)];
  return true;
}

void CGraphicKeyboard::Redisplay(int field, const SecureBytes& plain) {
  const auto f = static_cast<std::size_t>(field);
  // Field indices beyond the form's fields use a default KeyboardField, which is Type 3.
  const KeyboardField config = f < fields_.size() ? fields_[f] : KeyboardField{};
  KeyboardDisplay& display = displays_[f];
  WipeText(display.text);
  if (IsOneOf(config.type, u"67")) {
    // Stars are no secret: they stay plain text, one per character.
    display.mode = kKeyboardDisplayStars;
    display.text.assign(plain.size(), u'*');
    return;
  }
  // Type 5 always uses the whole-text mode, and other Types use the field's own displayMode.
  display.mode = config.type == u'5' ? kKeyboardDisplayProtectedWhole : config.displayMode;
  if (plain.empty()) return;
  // Each byte becomes a two-byte unit with a zero high byte, so "12" is protected as 4 bytes at
  // the shared display offset.
  SecureBytes units(plain.size() * 2);
  for (std::size_t i = 0; i < plain.size(); ++i) units[2 * i] = plain[i];
  ProtectText(static_cast<int32_t>(units.size()), units.data(), displayOffset_, display.text);
}

int CGraphicKeyboard::PressKey(int keyIndex, int field, int maxLength) {
  if (!ValidField(field) || keyIndex < 0) return -1;
  const auto f = static_cast<std::size_t>(field);
  // Any index from 36 upward is a correction. It lowers the count, and the dropped slot's bytes
  // stay until the next character overwrites them.
  if (keyIndex >= kKeyboardCharacterKeys) {
    if (counts_[f] == 0) return -1;
    --counts_[f];
    Redisplay(field, PlainField(field));
    return 0;
  }
  // The limit is the smaller of maxLength and 48. A maxLength of 0 refuses every key.
  if (counts_[f] >= std::min(maxLength, kKeyboardFieldChars)) return -1;
  SecureBytes layout = PlainLayout();
  if (layout.empty()) return -1;
  const auto k = static_cast<std::size_t>(keyIndex);
  // This is the same character that ShowKeyCaptions put on the key, so the key stores what its
  // caption shows.
  const std::uint8_t character = keyIndex < kKeyboardDigitKeys
                                     ? static_cast<std::uint8_t>(layout[k] + '0')
                                     : static_cast<std::uint8_t>(layout[k] + (small_ ? 32 : 0));
  layout.clear();
  return TypeCharacter(field, character, maxLength);
}

int CGraphicKeyboard::TypeCharacter(int field, std::uint8_t character, int maxLength) {
  if (!ValidField(field)) return -1;
  if (counts_[static_cast<std::size_t>(field)] >= std::min(maxLength, kKeyboardFieldChars)) return -1;
  if (!StoreCharacter(field, character)) return -1;
  Redisplay(field, PlainField(field));
  return 0;
}

// An invalid index does nothing. Otherwise the count goes to 0, the slots get fresh random bytes
// and the display is rebuilt empty.
void CGraphicKeyboard::ClearField(int field) {
  if (!ValidField(field)) return;
  counts_[static_cast<std::size_t>(field)] = 0;
  FillRandom(slots_[static_cast<std::size_t>(field)]);
  Redisplay(field, SecureBytes());
}

SecureBytes CGraphicKeyboard::ReadField(int field) const {
  if (!ValidField(field)) return {};
  return PlainField(field);
}

int CGraphicKeyboard::Count(int field) const {
  return ValidField(field) ? counts_[static_cast<std::size_t>(field)] : 0;
}

// Unlike Count, this needs `field` to be one of the form's fields; indices beyond them give false.
bool CGraphicKeyboard::MeetsMinimum(int field) const {
  if (field < 0 || field >= FieldCount()) return false;
  return Count(field) >= fields_[static_cast<std::size_t>(field)].minLength;
}

void CGraphicKeyboard::ToggleCase() {
  small_ = !small_;
  ShowKeyCaptions();
}

// More than 10 fields are cut to 10, and maxLength is clamped to 0..48, so 60 becomes 48 and -1
// becomes 0. All 10 fields are cleared, and those beyond the form get the graphic flag off.
void CGraphicKeyboard::SetFields(std::vector<KeyboardField> fields, int funType) {
  if (fields.size() > static_cast<std::size_t>(kKeyboardMaxFields)) fields.resize(kKeyboardMaxFields);
  for (KeyboardField& field : fields) field.maxLength = std::clamp(field.maxLength, 0, kKeyboardFieldChars);
  fields_ = std::move(fields);
  funType_ = funType;
  int first = 0;
  for (int i = 0; i < kKeyboardMaxFields; ++i) {
    const auto f = static_cast<std::size_t>(i);
    graphic_[f] = f < fields_.size() && InitialGraphicFlag(i, fields_[f].keyType);
    ClearField(i);
  }
  if (funType_ == 2) {
    const auto it = std::find_if(fields_.begin(), fields_.end(),
                                 [](const KeyboardField& f) { return IsOneOf(f.type, u"67"); });
    if (it != fields_.end()) first = static_cast<int>(it - fields_.begin());
  }
  // With <FunType> 2 the first Type 6 or 7 field becomes active; in every other case field 0 does.
  active_ = -1;
  Activate(first);
}

void CGraphicKeyboard::Activate(int field) {
  // With fields set, `field` must be one of them; with none set, any of the 10 field indices is
  // accepted.
  if (!fields_.empty() && (field < 0 || field >= FieldCount())) return;
  if (fields_.empty() && !ValidField(field)) return;
  active_ = field;
  hint_ = Show().hint;
}

KeyboardShow CGraphicKeyboard::Show() const {
  // Without an active field in range, every key shows, there are no radios and the graphic hint is
  // used.
  if (active_ < 0 || active_ >= FieldCount()) return {KeyboardKeys::All, false, kKeyboardHintGraphic};
  return KeyboardFor(fields_[static_cast<std::size_t>(active_)], GraphicFlag(active_), funType_);
}

bool CGraphicKeyboard::GraphicFlag(int field) const {
  return ValidField(field) && graphic_[static_cast<std::size_t>(field)];
}

// Switching to the ordinary keyboard empties the field, while switching back to the graphic one
// keeps its content.
void CGraphicKeyboard::SwitchToOrdinary(int field) {
  if (!ValidField(field)) return;
  graphic_[static_cast<std::size_t>(field)] = false;
  ClearField(field);
  if (field == active_) hint_ = Show().hint;
}

void CGraphicKeyboard::SwitchToGraphic(int field) {
  if (!ValidField(field)) return;
  graphic_[static_cast<std::size_t>(field)] = true;
  if (field == active_) hint_ = Show().hint;
}

// Returns true for every keyboard id even when the press is ignored, and false only for other ids.
// Without an active field, field 0 takes the keys. Fields beyond the form allow 48 characters.
bool CGraphicKeyboard::OnCommand(int id) {
  const KeyboardShow show = Show();
  const int field = active_ < 0 ? 0 : active_;
  const int maxLength =
      field < FieldCount() ? fields_[static_cast<std::size_t>(field)].maxLength : kKeyboardFieldChars;
  // The letter ids follow the digit ids directly, so one range covers all 36 keys. A digits-only
  // keyboard ignores the letter keys.
  if (id >= kKeyboardFirstDigitId && id < kKeyboardFirstDigitId + kKeyboardCharacterKeys) {
    const int key = id - kKeyboardFirstDigitId;
    const bool shown =
        show.keys == KeyboardKeys::All || (show.keys == KeyboardKeys::Digits && key < kKeyboardDigitKeys);
    if (shown) PressKey(key, field, maxLength);
    return true;
  }
  switch (id) {
    case kKeyboardCorrectId:
      if (show.keys != KeyboardKeys::Hidden) PressKey(kKeyboardCorrectKey, field, maxLength);
      return true;
    case kKeyboardClearId:
      if (show.keys != KeyboardKeys::Hidden) ClearField(field);
      return true;
    case kKeyboardCaseId:
      if (show.keys == KeyboardKeys::All) ToggleCase();
      return true;
    case kKeyboardOrdinaryRadioId:
      if (show.radios) SwitchToOrdinary(field);
      return true;
    case kKeyboardGraphicRadioId:
      if (show.radios) SwitchToGraphic(field);
      return true;
    default:
      return false;
  }
}

// Starts with the object's own bytes, then adds each heap buffer: the layout, scratch area, key,
// slots, captions and displays.
std::vector<std::span<const std::uint8_t>> CGraphicKeyboard::HeldBuffers() const {
  auto bytes = [](const void* data, std::size_t size) {
    return std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), size);
  };
  std::vector<std::span<const std::uint8_t>> out = {bytes(this, sizeof *this), storedLayout_.span(),
                                                    scratch_.span(),
                                                    bytes(storedKey_.data(), storedKey_.size())};
  for (const SecureBytes& slots : slots_) out.push_back(slots.span());
  for (const WString& caption : captions_) out.push_back(bytes(caption.data(), caption.size() * 2));
  for (const KeyboardDisplay& display : displays_)
    out.push_back(bytes(display.text.data(), display.text.size() * 2));
  return out;
}

}  // namespace varnok64
