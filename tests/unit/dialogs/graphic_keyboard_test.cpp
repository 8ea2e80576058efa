// The graphic keyboard: shuffled layout, protected captions and field store,
// limits, every key kind and which keys a field gets.
#include "dialogs/graphic_keyboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "crypto/protect.h"

namespace varnok64 {
namespace {

// The clear character a key shows (its caption revealed as the button's painting does).
char Caption(const CGraphicKeyboard& kb, int key) {
  // RevealText undoes the caption's protection with that key's own offset; a single caption
  // character comes back as one UTF-16 unit, two bytes with the character in the first and zero in
  // the second.
  const SecureBytes plain = RevealText(kb.KeyCaption(key), kb.KeyOffset(key));
  EXPECT_EQ(plain.size(), 2u) << "key " << key;
  // Any other shape gives '?', which matches no digit or letter, so the layout checks fail on a
  // bad caption rather than reading past the buffer.
  return plain.size() == 2 && plain[1] == 0 ? static_cast<char>(plain[0]) : '?';
}

// Concatenates the clear captions of keys from `from` up to but not including `to`; the tests use
// 0 to 10 for the digit keys and 10 to 36 for the letter keys.
std::string Captions(const CGraphicKeyboard& kb, int from, int to) {
  std::string out;
  for (int key = from; key < to; ++key) out += Caption(kb, key);
  return out;
}

// ReadField hands back the field's clear bytes; copying them into a std::string lets them be
// compared with plain literals.
std::string Read(const CGraphicKeyboard& kb, int field) {
  const SecureBytes text = kb.ReadField(field);
  return std::string(text.begin(), text.end());
}

// The field display revealed at the keyboard's display offset, as 8-bit text.
std::string Shown(const CGraphicKeyboard& kb, int field) {
  // Unlike key captions, every field display is revealed with the one keyboard-wide DisplayOffset,
  // and the result is UTF-16, so only the first byte of each two-byte unit is kept.
  const SecureBytes plain = RevealText(kb.Display(field).text, kb.DisplayOffset());
  std::string out;
  // Stopping at i + 1 < size drops an unpaired trailing byte instead of reading one past the end.
  for (std::size_t i = 0; i + 1 < plain.size(); i += 2) out += static_cast<char>(plain[i]);
  return out;
}

// Presses the key that shows `c`.
int Type(CGraphicKeyboard& kb, int field, char c, int maxLength = kKeyboardFieldChars) {
  // The layout is shuffled per keyboard, so the key that shows `c` has to be found by its caption
  // on every call.
  for (int key = 0; key < kKeyboardCharacterKeys; ++key) {
    if (Caption(kb, key) == c) return kb.PressKey(key, field, maxLength);
  }
  // -2 differs from PressKey's -1 refusal, so a caption that is missing from the layout cannot be
  // mistaken for a key the field refused.
  ADD_FAILURE() << "no key shows " << c;
  return -2;
}

// Raw byte search, used to look for secrets in the buffers the keyboard holds.
bool Contains(std::span<const std::uint8_t> haystack, const std::string& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// Builds the UTF-16 byte form of 8-bit text by following each character with a zero byte, e.g.
// "31" becomes '3', 0, '1', 0.
std::string Utf16(const std::string& text) {
  std::string out;
  for (char c : text) out += {c, '\0'};
  return out;
}

TEST(GraphicKeyboard, LayoutIsAShuffledPermutationOfDigitsAndCapitals) {
  std::set<std::string> digitOrders;
  // Four keyboards, each drawing its own layout; their digit orders are collected and compared
  // after the loop.
  for (int draw = 0; draw < 4; ++draw) {
    CGraphicKeyboard kb;
    std::string digits = Captions(kb, 0, 10);
    std::string letters = Captions(kb, 10, 36);
    digitOrders.insert(digits);
    // Sorting each section and comparing it with the full alphabet proves the section is a
    // permutation, with no key missing or repeated.
    std::sort(digits.begin(), digits.end());
    std::sort(letters.begin(), letters.end());
    EXPECT_EQ(digits, "0123456789");
    EXPECT_EQ(letters, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    for (int key = 0; key < kKeyboardCharacterKeys; ++key) {
      EXPECT_EQ(kb.KeyCaption(key).size(), 12u) << "one UTF-16 unit enciphered to 8 bytes, in Base64";
      EXPECT_GE(kb.KeyOffset(key), 0);
      EXPECT_LE(kb.KeyOffset(key), kProtectMaxOffset);
    }
  }
  EXPECT_GT(digitOrders.size(), 1u) << "every opening draws a new order";

  // Order 1 turns off the shuffle: digits 1 to 9 and then 0, letters A to Z.
  CGraphicKeyboard fixed(1);
  EXPECT_EQ(Captions(fixed, 0, 10), "1234567890");
  EXPECT_EQ(Captions(fixed, 10, 36), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");

  const struct {
    const char16_t* text;
    int order;
  } orders[] = {{u"1", 1}, {u"10", 1}, {u"0", 0}, {u"", 0}, {u"2", 0}, {u" 1", 0}};
  // In these rows text that begins with '1' selects order 1, while empty text, other digits and a
  // leading space select order 0.
  for (const auto& o : orders) EXPECT_EQ(KeyOrderFromText(o.text), o.order);
}

TEST(GraphicKeyboard, TypingCorrectionAndLimits) {
  CGraphicKeyboard kb;
  // The third value is the field's maximum, as the 6-character field in the commands test
  // confirms; with 10 typed characters MeetsMinimum holds, and with none it does not.
  kb.SetFields({{u'3', u'0', 10, 4}}, 0);
  // PressKey answers 0 when the press took effect and -1 when it was refused.
  EXPECT_EQ(kb.PressKey(kKeyboardCorrectKey, 0, 10), -1) << "correction on an empty field";
  EXPECT_FALSE(kb.MeetsMinimum(0));

  const std::string typed = "0987654321";
  for (char c : typed) ASSERT_EQ(Type(kb, 0, c, 10), 0);
  EXPECT_EQ(Read(kb, 0), typed);
  EXPECT_EQ(Shown(kb, 0), typed);
  EXPECT_TRUE(kb.MeetsMinimum(0));
  // Snapshot of the protected display, used to show that the refused eleventh press leaves it
  // untouched.
  const WString full = kb.Display(0).text;
  EXPECT_EQ(Type(kb, 0, '5', 10), -1) << "the eleventh character";
  EXPECT_EQ(kb.Count(0), 10);
  EXPECT_EQ(kb.Display(0).text, full);

  // Two corrections remove the last two characters: "0987654321" becomes "09876543".
  EXPECT_EQ(kb.PressKey(kKeyboardCorrectKey, 0, 10), 0);
  EXPECT_EQ(kb.PressKey(kKeyboardCorrectKey + 3, 0, 10), 0) << "any index from 36 corrects";
  EXPECT_EQ(Read(kb, 0), "09876543");
  EXPECT_EQ(Shown(kb, 0), "09876543");

  // A field never holds more than its 48 slots, whatever maximum the caller gives.
  for (int i = 0; i < kKeyboardFieldChars; ++i) ASSERT_EQ(kb.PressKey(i % 36, 1, 100), 0);
  // The 49th press is refused even though the caller allows 100.
  EXPECT_EQ(kb.PressKey(0, 1, 100), -1);
  EXPECT_EQ(kb.Count(1), kKeyboardFieldChars);

  // Out of range.
  const struct {
    int key, field;
  } bad[] = {{-1, 0}, {0, -1}, {0, kKeyboardMaxFields}, {kKeyboardCorrectKey, kKeyboardMaxFields}};
  for (const auto& b : bad) EXPECT_EQ(kb.PressKey(b.key, b.field, 10), -1) << b.key << "/" << b.field;

  // ClearField empties all three views of the field: its count, its protected display and its
  // stored text.
  kb.ClearField(0);
  EXPECT_EQ(kb.Count(0), 0);
  EXPECT_TRUE(kb.Display(0).text.empty());
  EXPECT_EQ(Read(kb, 0), "");
  // TypeCharacter stores a character directly, with no key lookup, so it does not depend on the
  // shuffled layout.
  EXPECT_EQ(kb.TypeCharacter(0, '7', 10), 0) << "a default value is stored like a typed one";
  EXPECT_EQ(Read(kb, 0), "7");
}

TEST(GraphicKeyboard, CaseSwitchChangesLetterCaptionsAndTypedLettersOnly) {
  CGraphicKeyboard kb;
  const std::string digits = Captions(kb, 0, 10);
  const std::string capitals = Captions(kb, 10, 36);
  kb.ToggleCase();
  EXPECT_TRUE(kb.SmallLetters());
  EXPECT_EQ(Captions(kb, 0, 10), digits);
  std::string small = capitals;
  // Adding 32 turns an ASCII capital into its small letter, e.g. 'A' (65) becomes 'a' (97).
  for (char& c : small) c = static_cast<char>(c + 32);
  EXPECT_EQ(Captions(kb, 10, 36), small);
  // Key 10 is typed while small letters are on and key 0 is a digit; after the second toggle, key
  // 10 types its capital.
  ASSERT_EQ(kb.PressKey(10, 0, 10), 0);
  ASSERT_EQ(kb.PressKey(0, 0, 10), 0);
  kb.ToggleCase();
  ASSERT_EQ(kb.PressKey(10, 0, 10), 0);
  // Each letter keeps the case it had when it was pressed, so toggling afterwards does not rewrite
  // letters already typed.
  EXPECT_EQ(Read(kb, 0), (std::string{small[0], digits[0], capitals[0]}));
}

TEST(GraphicKeyboard, FieldDisplayFollowsTheFieldType) {
  const struct {
    char16_t type;
    int displayMode;
    int mode;
    bool stars;
  } cases[] = {{u'6', 0, kKeyboardDisplayStars, true},
               {u'7', 0, kKeyboardDisplayStars, true},
               {u'5', 0, kKeyboardDisplayProtectedWhole, false},
               {u'3', 4, 4, false},
               {u'4', 1, 1, false}};
  // Types 6 and 7 are starred whatever display mode is given, type 5 is forced to the
  // protected-whole mode, and the other types keep the mode passed in.
  for (const auto& c : cases) {
    CGraphicKeyboard kb;
    kb.SetFields({{c.type, u'7', 48, 0, c.displayMode}}, 0);
    for (char ch : std::string("4711")) ASSERT_EQ(Type(kb, 0, ch), 0);
    EXPECT_EQ(kb.Display(0).mode, c.mode) << char(c.type);
    if (c.stars) {
      // A starred display is plain text, one '*' per character, so it is compared directly without
      // being revealed.
      EXPECT_EQ(kb.Display(0).text, u"****");
    } else {
      EXPECT_EQ(Shown(kb, 0), "4711") << char(c.type);
    }
  }
}

TEST(GraphicKeyboard, NothingTypedOrLaidOutLiesInTheClearInItsMemory) {
  CGraphicKeyboard kb;
  kb.SetFields({{u'6', u'7', 48, 0}, {u'3', u'0', 48, 0}}, 0);
  const std::string digits = Captions(kb, 0, 10);
  std::string layoutBytes = digits;
  // The digit captions become raw values 0 to 9, e.g. "1234567890" becomes the bytes 1, 2, ... 9,
  // 0; this catches a layout held as numbers rather than as characters.
  for (char& c : layoutBytes) c = static_cast<char>(c - '0');
  const std::string pin = "31415926";
  const std::string account = "27182818284590";
  for (char c : pin) ASSERT_EQ(Type(kb, 0, c), 0);
  for (char c : account) ASSERT_EQ(Type(kb, 1, c), 0);
  // Each secret is searched for in both its 8-bit and its UTF-16 form, across every buffer that
  // HeldBuffers reports.
  for (const std::string& secret : {pin, account, digits, layoutBytes}) {
    for (std::span<const std::uint8_t> buffer : kb.HeldBuffers()) {
      EXPECT_FALSE(Contains(buffer, secret)) << secret;
      EXPECT_FALSE(Contains(buffer, Utf16(secret))) << secret;
    }
  }
  // The clear text is still recoverable through ReadField and Display, so storing it protected
  // loses nothing.
  EXPECT_EQ(Read(kb, 0), pin) << "the enciphered slots still hold it";
  EXPECT_EQ(Shown(kb, 1), account);
}

TEST(GraphicKeyboard, WhichKeysAFieldGets) {
  using K = KeyboardKeys;
  const struct {
    char16_t type, keyType;
    bool graphic;
    int funType;
    K keys;
    bool radios;
    const char16_t* hint;
  } cases[] = {
      {u'3', u'0', false, 0, K::Digits, false, kKeyboardHintGraphic},
      {u'3', u'1', true, 0, K::Digits, false, kKeyboardHintGraphic},
      {u'3', u'2', true, 0, K::Hidden, false, kKeyboardHintOrdinary},
      {u'3', u'3', true, 0, K::Digits, true, kKeyboardHintGraphic},
      {u'4', u'4', false, 0, K::Hidden, true, kKeyboardHintOrdinary},
      {u'3', u'5', true, 0, K::Digits, true, kKeyboardHintGraphic},
      {u'3', u'6', false, 0, K::Hidden, true, kKeyboardHintOrdinary},
      {u'7', u'7', true, 0, K::All, false, kKeyboardHintGraphic},
      {u'6', u'8', false, 0, K::Hidden, false, kKeyboardHintOrdinary},
      {u'4', u'9', false, 0, K::All, false, kKeyboardHintGraphic},
      {u'0', u'0', true, 0, K::Hidden, false, kKeyboardHintDropDown},
      {u'2', u'9', true, 0, K::Hidden, false, kKeyboardHintDropDown},
      // <FunType> 2: only Type 6 and 7 use the keyboard.
      {u'3', u'0', true, 2, K::Hidden, false, kKeyboardHintOrdinary},
      {u'1', u'0', true, 2, K::Hidden, false, kKeyboardHintDropDown},
      {u'6', u'3', false, 2, K::Digits, false, kKeyboardHintGraphic},
      {u'7', u'5', true, 2, K::Hidden, false, kKeyboardHintOrdinary},
      {u'6', u'7', false, 2, K::All, false, kKeyboardHintGraphic},
  };
  for (const auto& c : cases) {
    // KeyboardFor takes the field's type and key type, the current state of the graphic radio, and
    // FunType.
    const KeyboardShow show = KeyboardFor({c.type, c.keyType}, c.graphic, c.funType);
    const std::string what =
        std::string{char(c.type), char(c.keyType)} + " funType " + std::to_string(c.funType);
    EXPECT_EQ(show.keys, c.keys) << what;
    EXPECT_EQ(show.radios, c.radios) << what;
    EXPECT_EQ(show.hint, WStringView(c.hint)) << what;
  }

  const struct {
    int field;
    char16_t keyType;
    bool graphic;
  } flags[] = {{0, u'0', true},  {0, u'2', false}, {0, u'5', false}, {0, u'6', false},
               {0, u'9', true},  {1, u'0', false}, {1, u'3', true},  {1, u'4', true},
               {1, u'5', false}, {1, u'7', true},  {2, u'8', true},  {3, u'9', false}};
  for (const auto& f : flags) {
    EXPECT_EQ(InitialGraphicFlag(f.field, f.keyType), f.graphic) << f.field << " " << char(f.keyType);
  }
}

TEST(GraphicKeyboard, CommandsWorkOnTheActiveFieldWithTheKeysItShows) {
  CGraphicKeyboard kb;
  // Three fields with a maximum of 6 each: a digits-only field, a type-4 field that shows the
  // radios, and a type-7 field with all keys.
  kb.SetFields({{u'3', u'0', 6, 0}, {u'4', u'3', 6, 0}, {u'7', u'7', 6, 0}}, 0);
  EXPECT_EQ(kb.ActiveField(), 0);
  EXPECT_EQ(kb.Hint(), WStringView(kKeyboardHintGraphic));
  // A command id that is not a keyboard control returns false, so the caller can handle it itself.
  EXPECT_FALSE(kb.OnCommand(1)) << "not a keyboard control";

  EXPECT_TRUE(kb.OnCommand(kKeyboardFirstDigitId + 2));
  EXPECT_TRUE(kb.OnCommand(kKeyboardFirstLetterId));
  EXPECT_TRUE(kb.OnCommand(kKeyboardCaseId));
  // The letter and case commands are consumed (they return true) but change nothing, so only the
  // digit key's caption is stored.
  EXPECT_EQ(Read(kb, 0), std::string{Caption(kb, 2)}) << "a digits-only field ignores letters and case";
  EXPECT_FALSE(kb.SmallLetters());
  kb.OnCommand(kKeyboardCorrectId);
  EXPECT_EQ(kb.Count(0), 0);
  // Eight presses stop at 6 because the field's own maximum applies here, not kKeyboardFieldChars.
  for (int i = 0; i < 8; ++i) kb.OnCommand(kKeyboardFirstDigitId);
  EXPECT_EQ(kb.Count(0), 6) << "the field's own maximum";
  kb.OnCommand(kKeyboardClearId);
  EXPECT_EQ(kb.Count(0), 0);

  // A field that may switch keyboards: switching away clears it.
  kb.Activate(1);
  // One digit is typed first, so that the switch to the ordinary keyboard can be seen to empty the
  // field.
  kb.OnCommand(kKeyboardFirstDigitId + 4);
  kb.OnCommand(kKeyboardOrdinaryRadioId);
  EXPECT_FALSE(kb.GraphicFlag(1));
  EXPECT_EQ(kb.Count(1), 0);
  EXPECT_EQ(kb.Show().keys, KeyboardKeys::Hidden);
  EXPECT_EQ(kb.Hint(), WStringView(kKeyboardHintOrdinary));
  // While the keys are hidden, digit commands reach the keyboard but type nothing.
  kb.OnCommand(kKeyboardFirstDigitId);
  EXPECT_EQ(kb.Count(1), 0) << "hidden keys type nothing";
  kb.OnCommand(kKeyboardGraphicRadioId);
  EXPECT_TRUE(kb.GraphicFlag(1));
  EXPECT_EQ(kb.Hint(), WStringView(kKeyboardHintGraphic));

  // Letters and case on a field with all keys; the radios do nothing there.
  kb.Activate(2);
  kb.OnCommand(kKeyboardCaseId);
  // With small letters on, letter key 5 is key index 15 (10 + 5); Caption reads the current case,
  // so the expected text matches what was typed.
  kb.OnCommand(kKeyboardFirstLetterId + 5);
  kb.OnCommand(kKeyboardOrdinaryRadioId);
  EXPECT_TRUE(kb.GraphicFlag(2));
  EXPECT_EQ(Read(kb, 2), std::string{Caption(kb, 15)});
  // Type 7 is starred, so the display shows one '*' for the single letter.
  EXPECT_EQ(kb.Display(2).text, u"*");

  kb.Activate(7);
  // Activating an index with no field leaves the active field where it was.
  EXPECT_EQ(kb.ActiveField(), 2) << "no such field";

  // <FunType> 2 starts on the first secret field.
  CGraphicKeyboard secret;
  // With FunType 2 the keyboard opens on the type-6 field at index 2, skipping fields 0 and 1.
  secret.SetFields({{u'3', u'0'}, {u'1', u'0'}, {u'6', u'0'}}, 2);
  EXPECT_EQ(secret.ActiveField(), 2);
  EXPECT_EQ(secret.Show().keys, KeyboardKeys::Digits);
}

}  // namespace
}  // namespace varnok64
