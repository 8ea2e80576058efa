#pragma once
// The descriptor a page hands to the transaction and common-account dialogs:
// a UTF-16 text that looks like XML but is searched by plain substring
// matching. Header tags <X>value</X>, <AtmNode attributes>content</AtmNode>
// list elements (or self-closing ones) whose content is a ";;"-separated
// list of DISPLAY%%VALUE items, possibly enciphered with the page's session
// key, and the records the dialogs build back from the customer's choice.
//
// Every function here takes the text as a view and never reads beyond it;
// values are cut to the sizes below.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/types.h"
#include "dialogs/descriptor_codes.h"

namespace varnok64 {

// --- Sizes -----------------------------------------------------------------

// Header tag values, by dialog.
inline constexpr std::size_t kTagCharsTransSet = 511;
inline constexpr std::size_t kTagCharsTransCom = 255;
inline constexpr std::size_t kTagCharsOther = 127;  // CTransSetNet, TransDeal, TransOth, forms, <FunType>
// Attribute values (Name and the others).
inline constexpr std::size_t kAttributeChars = 63;
// Characters of a list item that are used, by use.
inline constexpr std::size_t kItemChars = 160;
inline constexpr std::size_t kItemCharsTransCom = 240;
inline constexpr std::size_t kItemCharsRecord = 1600;  // TransCom and TransDeal record builders
inline constexpr std::size_t kExtraChars = 128;        // text after "$$" kept per item
inline constexpr std::size_t kEmailChars = 150;
inline constexpr std::size_t kBankItemChars = 64;  // the bank list item of a typed account
// Elements each dialog reads.
inline constexpr std::size_t kNodesTransSet = 3;
inline constexpr std::size_t kNodesTransSetNet = 12;
inline constexpr std::size_t kNodesTransCom = 40;
inline constexpr std::size_t kNodesTransDeal = 1;
inline constexpr std::size_t kNodesTransOth = 1;
// <Title> labels of TransCom.
inline constexpr std::size_t kMaxTitles = 8;
inline constexpr std::size_t kTitleChars = 24;
// The confirmation text the form dialogs build.
inline constexpr std::size_t kMaxMessageChars = 3200;

// --- Text operations ---------------------------------------------------------

// Mode non-zero: removes leading and trailing characters below U+0020
// (spaces stay). Mode 0: leaves the text as it is.
void TrimText(WString& text, int mode);
// Positions where pattern starts (case-sensitive); the last character
// position is not tested. An empty pattern counts nothing.
int32_t CountSubstring(WStringView text, WStringView pattern);
// The first position at or after from where pattern matches with ASCII A-Z
// folded; npos when none.
std::size_t FindNoCase(WStringView text, WStringView pattern, std::size_t from = 0);
// Decimal string to integer: leading white space, an optional sign, then the
// leading digits; no digits give 0; out-of-range values saturate.
int32_t DecimalValue(WStringView text);
// Overwrites the text's characters and empties it.
void WipeText(WString& text);

// The value of <FunType> (trimmed, decimal): kFunTypeAbsent when the tag or
// its close tag is missing, 0 when above kFunTypeMax.
int32_t GetFunType(WStringView descriptor);
// The value between the two quotes that follow the first case-insensitive
// occurrence of name in element (cut to kAttributeChars); end is set just
// after the closing quote. False, with value empty and end untouched, when
// the name or the two quotes are missing.
bool GetAttribute(WStringView name, WStringView element, WString& value, std::size_t& end);
// The text after the first '>' at or after start (spaces, CR and LF skipped)
// up to the first "</AtmNode>" (case-insensitive); empty when either is
// missing.
WString GetNodeContent(WStringView element, std::size_t start);
// kNodeFound when some "<AtmNode" header (up to its first '>' or
// "</AtmNode") has a non-empty type attribute that begins with wanted;
// else kNodeNotFound.
int32_t FindAtmNodeByType(WStringView descriptor, WStringView wanted);
// Class '1': every character an ASCII digit, else kCharactersNotDigits.
// Class '3': every character an ASCII letter, digit or one of
// ! # % & * + - / = ? ^ _ { } | ~ < > : , . @ ( ), else kCharactersNotAllowed.
// Other classes: kCharactersOk.
int32_t CheckCharacters(WStringView text, char16_t characterClass);

// --- Header tags ---------------------------------------------------------------

// The text between the first <tag> and the first </tag> after it (tag names
// without brackets, matched case-insensitively), trimmed (mode 1) and cut to
// maxChars; nullopt when either tag is missing.
std::optional<WString> ReadTagValue(WStringView descriptor, WStringView tag, std::size_t maxChars);
// <KeyType>: 7 or more reads as 0.
int32_t KeyTypeValue(WStringView value);
// <KeyOrder>: the decimal value when the first character is '0' or '1', else 0.
int32_t KeyOrderValue(WStringView value);
// The countdown label shown when <TimeOut> is read.
enum class TimeOutWording { Logout, LeaveScreen };
WString TimeOutLabel(WStringView value, TimeOutWording wording);
// The <Title> labels of TransCom: as many as "<Title" occurs (case-sensitive),
// at most kMaxTitles; title i is the text after the (i+1)-th "<Title>" up to
// the next "</Title>" (case-insensitive, not trimmed), cut to kTitleChars;
// empty when missing.
std::vector<WString> ReadTitles(WStringView descriptor);

// --- List elements -------------------------------------------------------------

struct AtmNode {
  WString name;              // Name, at most kAttributeChars
  char16_t type = u'0';      // first character of Type; '0' when empty or absent
  char16_t ciph = u'0';      // first character of Ciph; '0' when empty or absent
  int32_t check = 0;         // check
  int32_t min = 0;           // min
  int32_t defaultIndex = 0;  // Default
  WString content;           // as written: hexadecimal cipher text when enciphered

  bool Enciphered() const { return ciph != u'0'; }

  AtmNode() = default;
  AtmNode(const AtmNode&) = default;
  AtmNode& operator=(const AtmNode&) = default;
  AtmNode(AtmNode&&) noexcept = default;
  AtmNode& operator=(AtmNode&&) noexcept = default;
  ~AtmNode() { WipeText(content); }
};

// The number of elements a dialog reads: "<AtmNode" counted case-sensitively,
// at most cap.
std::size_t CountAtmNodes(WStringView descriptor, std::size_t cap);
// The first CountAtmNodes(descriptor, cap) elements. Element i starts after
// the (i+1)-th "<AtmNode" (case-insensitive) and runs to the first "/>" or
// "</AtmNode>" after it (the rest of the text when neither follows).
std::vector<AtmNode> ReadAtmNodes(WStringView descriptor, std::size_t cap);

enum class ListStatus {
  Ok,              // items filled (there may be none)
  Empty,           // plain content empty: the list is unavailable, no message
  NoData,          // enciphered content empty: kMsgNoListData
  DecipherFailed,  // enciphered content not whole blocks or not deciphered: kMsgListFailed
  NoMemory,        // kMsgNoListMemory
};
// The message for a status; empty for Ok and Empty.
WStringView ListStatusMessage(ListStatus status);

// A drop-down list read from one element. The items hold clear account data:
// they are wiped when the list goes.
struct AtmList {
  ListStatus status = ListStatus::Empty;
  std::vector<WString> items;  // the non-empty items, whole
  std::size_t selected = 0;    // Default, or 0 when Default is out of range

  bool Available() const { return status == ListStatus::Ok; }

  AtmList() = default;
  AtmList(const AtmList&) = default;
  AtmList& operator=(const AtmList&) = default;
  AtmList(AtmList&&) noexcept = default;
  AtmList& operator=(AtmList&&) noexcept = default;
  ~AtmList();
};

// Splits list content at ";;" (appended when the content does not end with
// it); empty items are dropped.
std::vector<WString> SplitListItems(WStringView content);
// Reads the element's list, deciphering enciphered content (whole 8-byte
// blocks in hexadecimal) with the session texts. The deciphered text is wiped
// after use.
AtmList ReadAtmList(const AtmNode& node, const Bstr& sessionKeyHash, const Bstr& encSessionKey);

// What the drop-down shows for an item: of its first usedChars characters,
// the text before the last "%%" (all of them when there is none).
WString ItemDisplay(WStringView item, std::size_t usedChars = kItemChars);
// The extra of an item: of its first usedChars characters, the VALUE after
// the last "%%", and of that the text after its first "$$", at most
// kExtraChars; empty when there is no "%%" or no "$$".
WString ItemExtra(WStringView item, std::size_t usedChars = kItemChars);

// --- Records built back --------------------------------------------------------

// Where the account of a record came from.
inline constexpr char16_t kMarkerDesignated = u'0';
inline constexpr char16_t kMarkerCommon = u'1';
inline constexpr char16_t kMarkerTyped = u'2';
inline constexpr char16_t kMarkerTypedAddCommon = u'3';

// TransDeal (leading '0') and TransCom (leading '1'): lead || VALUE ||, VALUE
// being the item's text after its first "%%" within kItemCharsRecord
// characters; the closing "||" is left out when VALUE already ends with it.
// nullopt for an item without "%%".
std::optional<WString> BuildValueRecord(char16_t lead, WStringView item);
// TransOth: MARKER ||000|| ACCOUNT ||.
WString BuildTypedOtherRecord(char16_t marker, WStringView account);

// CTransSet's two records.
struct TransSetRecords {
  WString a;  // the record for the card and the confirmation dialog
  WString b;  // the record for the page
};
// From a designated or common item DISPLAY%%V[$$X] (first "%%", first "$$"
// after it): B = V||SEP||2523||[EMAIL||], A = ACCOUNT16 SEP LABEL%%(first 3
// characters of B)[$$EMAIL]. nullopt for an item without "%%".
std::optional<TransSetRecords> BuildTransSetListRecords(WStringView item, char16_t marker, WStringView email);
// From a typed account and the chosen bank item I: B = DIGITS||ACCOUNT||SEP||
// 2523||[EMAIL||], A = ACCOUNT16 SEP I[$$EMAIL].
TransSetRecords BuildTransSetTypedRecords(WStringView account, WStringView bankItem, char16_t marker,
                                          WStringView email);
// CTransSetNet: from an item DISPLAY%%V[$$X]: V||SEP|| then X|| when X is not
// empty (without "$$", X is the whole text after "%%"); nullopt without "%%".
std::optional<WString> BuildTransSetNetListRecord(WStringView item, char16_t marker);
// CTransSetNet, typed account: 000||ACCOUNT||SEP||.
WString BuildTransSetNetTypedRecord(WStringView account, char16_t marker);

// Enciphers a record (its UTF-16 text as it lies in memory) with the session
// texts and writes the cipher bytes as upper-case hexadecimal into hex, which
// is replaced only on success. The session helper's code.
int32_t EncipherRecord(WStringView record, const Bstr& sessionKeyHash, const Bstr& encSessionKey,
                       WString& hex);

// The confirmation text of the form dialogs: <MSG> with the title, the fixed
// instruction and each field's name and value as Tag pairs (fields of Type 6
// or 7 left out). nullopt when it would exceed kMaxMessageChars: no field is
// ever dropped from what the customer confirms.
struct FormField {
  WString name;
  WString value;
  int type = 0;
};
std::optional<WString> BuildConfirmationMessage(WStringView title, const std::vector<FormField>& fields);

}  // namespace varnok64
