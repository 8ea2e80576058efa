/*
 * Parses a page's UTF-16 descriptor by substring search and builds the records sent back after the
 * customer's choice. ReadTagValue, GetFunType and ReadTitles pull header values. ReadAtmNodes cuts
 * out each element and reads its attributes through GetAttribute and its content through
 * GetNodeContent. ReadAtmList takes one such node, deciphers its content with SessionCipherText
 * when Ciph is not '0', and splits it into items. The Build* functions join item parts and
 * accounts with "||" into records, which EncipherRecord turns into hexadecimal cipher text. Clear
 * text that may hold account data goes through WipeText before it is dropped, including on the
 * error paths of ReadAtmList and BuildConfirmationMessage.
 */
#include "dialogs/descriptor.h"

#include <algorithm>
#include <limits>
#include <new>

#include "base/secure_buffer.h"
#include "crypto/encoding.h"
#include "crypto/session.h"

namespace varnok64 {
namespace {

// The node markers are searched case-sensitively in CountAtmNodes and FindAtmNodeByType, but
// case-insensitively in ReadAtmNodes and GetNodeContent.
constexpr WStringView kNodeOpen = u"<AtmNode";
constexpr WStringView kNodeClose = u"</AtmNode>";
constexpr WStringView kSelfClose = u"/>";
constexpr WStringView kItemSeparator = u";;";
constexpr WStringView kValueMark = u"%%";
constexpr WStringView kExtraMark = u"$$";
constexpr WStringView kFieldSeparator = u"||";
// Written into every CTransSet record B, between the marker and the optional email field.
constexpr WStringView kTransferCode = u"2523";

// Folds only ASCII A-Z; every other UTF-16 unit, full-width and accented letters included,
// compares as it is.
char16_t Fold(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// substr clamps maxChars to the text, so shorter text is copied whole.
WString Cut(WStringView text, std::size_t maxChars) { return WString(text.substr(0, maxChars)); }

// The first character of an attribute value; '0' when it is empty.
char16_t FirstOr0(const WString& value) { return value.empty() ? u'0' : value[0]; }

// The account right-aligned in 16 characters filled with '0'.
WString Account16(WStringView account) {
  // Longer accounts keep their first 16 characters; "12345" gives eleven '0' followed by "12345".
  const WStringView cut = account.substr(0, 16);
  return WString(16 - cut.size(), u'0') + WString(cut);
}

// DISPLAY%%V[$$X] split at the first "%%" and the first "$$" after it.
struct ItemParts {
  WStringView display;
  WStringView v;
  std::optional<WStringView> x;
};
// Example: "A%%b$$c$$d" gives display "A", v "b" and x "c$$d"; "A%%b" gives v "b" and no x.
std::optional<ItemParts> SplitItem(WStringView item) {
  const std::size_t mark = item.find(kValueMark);
  if (mark == WStringView::npos) return std::nullopt;
  ItemParts parts{item.substr(0, mark), item.substr(mark + kValueMark.size()), std::nullopt};
  if (const std::size_t extra = parts.v.find(kExtraMark); extra != WStringView::npos) {
    parts.x = parts.v.substr(extra + kExtraMark.size());
    parts.v = parts.v.substr(0, extra);
  }
  return parts;
}

}  // namespace

// --- Text operations ---------------------------------------------------------

void TrimText(WString& text, int mode) {
  // Example: "\t\r\nab c\r\n" becomes "ab c"; control characters between other characters stay.
  if (mode == 0) return;
  std::size_t first = 0;
  while (first < text.size() && text[first] < u' ') ++first;
  std::size_t last = text.size();
  while (last > first && text[last - 1] < u' ') --last;
  text = text.substr(first, last - first);
}

int32_t CountSubstring(WStringView text, WStringView pattern) {
  if (pattern.empty()) return 0;
  int32_t count = 0;
  // The bound pattern.size() <= text.size() - i keeps substr inside the text; matches may overlap,
  // so "aaa" holds "aa" twice, and the count stops growing at INT32_MAX.
  for (std::size_t i = 0; i + 1 < text.size() && pattern.size() <= text.size() - i; ++i) {
    if (text.substr(i, pattern.size()) == pattern && count < std::numeric_limits<int32_t>::max()) ++count;
  }
  return count;
}

std::size_t FindNoCase(WStringView text, WStringView pattern, std::size_t from) {
  // The guard returns npos when from is past the end and keeps i + pattern.size() from
  // overflowing; an empty pattern matches at from.
  if (from > text.size() || pattern.size() > text.size() - from) return WStringView::npos;
  for (std::size_t i = from; i + pattern.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < pattern.size() && Fold(text[i + k]) == Fold(pattern[k])) ++k;
    if (k == pattern.size()) return i;
  }
  return WStringView::npos;
}

int32_t DecimalValue(WStringView text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  std::int64_t value = 0;
  // Digits stop growing at 2^31, one above INT32_MAX, so a negative value reaches INT32_MIN
  // exactly: "-99999999999" gives -2147483648, "99999999999" gives 2147483647, and "12ab" gives
  // 12.
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<int32_t>::max()} + 1;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    value = std::min(value * 10 + (text[i] - u'0'), kLimit);
  }
  if (negative) return static_cast<int32_t>(-value);
  return static_cast<int32_t>(std::min<std::int64_t>(value, std::numeric_limits<int32_t>::max()));
}

void WipeText(WString& text) {
  // The characters are overwritten before clear() only shortens the string.
  SecureWipe(text.data(), text.size() * sizeof(char16_t));
  text.clear();
}

int32_t GetFunType(WStringView descriptor) {
  const std::optional<WString> value = ReadTagValue(descriptor, u"FunType", kTagCharsOther);
  if (!value) return kFunTypeAbsent;
  const int32_t funType = DecimalValue(*value);
  // Values above kFunTypeMax read as 0; negative values are returned unchanged.
  return funType > kFunTypeMax ? 0 : funType;
}

bool GetAttribute(WStringView name, WStringView element, WString& value, std::size_t& end) {
  value.clear();
  if (name.empty()) return false;
  // The name may match anywhere in element, case-insensitively; the value is whatever lies between
  // the next two quotes after that match.
  const std::size_t at = FindNoCase(element, name);
  if (at == WStringView::npos) return false;
  const std::size_t open = element.find(u'"', at + name.size());
  if (open == WStringView::npos) return false;
  const std::size_t close = element.find(u'"', open + 1);
  if (close == WStringView::npos) return false;
  value = Cut(element.substr(open + 1, close - open - 1), kAttributeChars);
  end = close + 1;
  return true;
}

WString GetNodeContent(WStringView element, std::size_t start) {
  // Guards the find below against a start past the end.
  if (start > element.size()) return {};
  std::size_t p = element.find(u'>', start);
  if (p == WStringView::npos) return {};
  // Skips the '>' and the spaces, CR and LF after it; trailing white space before "</AtmNode>"
  // stays in the content.
  ++p;
  while (p < element.size() && (element[p] == u' ' || element[p] == u'\r' || element[p] == u'\n')) ++p;
  const std::size_t close = FindNoCase(element, kNodeClose, p);
  if (close == WStringView::npos) return {};
  return WString(element.substr(p, close - p));
}

int32_t FindAtmNodeByType(WStringView descriptor, WStringView wanted) {
  for (std::size_t at = descriptor.find(kNodeOpen); at != WStringView::npos;
       at = descriptor.find(kNodeOpen, at + 1)) {
    const std::size_t start = at + kNodeOpen.size();
    // npos is the largest size_t, so min keeps whichever marker is found; when neither is, the
    // header runs to the end of the text.
    const std::size_t end = std::min(descriptor.find(u'>', start), descriptor.find(u"</AtmNode", start));
    const WStringView header =
        descriptor.substr(start, end == WStringView::npos ? WStringView::npos : end - start);
    WString type;
    std::size_t ignored = 0;
    // GetAttribute folds case, so a Type attribute qualifies too; wanted is only a prefix, so
    // wanted "12" accepts type "123".
    if (GetAttribute(u"type", header, type, ignored) && !type.empty() &&
        WStringView(type).starts_with(wanted)) {
      return kNodeFound;
    }
  }
  return kNodeNotFound;
}

int32_t CheckCharacters(WStringView text, char16_t characterClass) {
  constexpr WStringView kAllowed = u"!#%&*+-/=?^_{}|~<>:,.@()";
  if (characterClass == u'1') {
    // all_of is true for empty text, so an empty value passes both classes.
    return std::all_of(text.begin(), text.end(), IsDigit) ? kCharactersOk : kCharactersNotDigits;
  }
  if (characterClass == u'3') {
    const bool ok = std::all_of(text.begin(), text.end(), [&](char16_t c) {
      return IsDigit(c) || IsLetter(c) || kAllowed.find(c) != WStringView::npos;
    });
    return ok ? kCharactersOk : kCharactersNotAllowed;
  }
  return kCharactersOk;
}

// --- Header tags ---------------------------------------------------------------

std::optional<WString> ReadTagValue(WStringView descriptor, WStringView tag, std::size_t maxChars) {
  // Built by appending: GCC 12 at -O3 flags the prepending operator+ (-Werror=restrict).
  WString open(u"<");
  open.append(tag).push_back(u'>');
  WString close(u"</");
  close.append(tag).push_back(u'>');
  // The close tag is searched only from the end of the open tag, so "<A></A>" yields an empty
  // value.
  const std::size_t at = FindNoCase(descriptor, open);
  if (at == WStringView::npos) return std::nullopt;
  const std::size_t start = at + open.size();
  const std::size_t end = FindNoCase(descriptor, close, start);
  if (end == WStringView::npos) return std::nullopt;
  WString value(descriptor.substr(start, end - start));
  // Trimming comes before the cut, so leading control characters do not use up maxChars.
  TrimText(value, 1);
  if (value.size() > maxChars) value.resize(maxChars);
  return value;
}

int32_t KeyTypeValue(WStringView value) {
  const int32_t keyType = DecimalValue(value);
  // Only 7 and above drop to 0: "9" gives 0 while "-2" gives -2.
  return keyType >= 7 ? 0 : keyType;
}

int32_t KeyOrderValue(WStringView value) {
  // Example: "1x" gives 1, "12" gives 12, and "-1" or "" give 0.
  return !value.empty() && (value[0] == u'0' || value[0] == u'1') ? DecimalValue(value) : 0;
}

WString TimeOutLabel(WStringView value, TimeOutWording wording) {
  // value goes in front of the fixed wording as given, neither trimmed nor checked for digits.
  return WString(value) + (wording == TimeOutWording::Logout ? u" 秒後自動登出" : u" 秒後自動離開本畫面");
}

std::vector<WString> ReadTitles(WStringView descriptor) {
  constexpr WStringView kOpen = u"<Title>";
  constexpr WStringView kClose = u"</Title>";
  const auto count =
      std::min<std::size_t>(static_cast<std::size_t>(CountSubstring(descriptor, u"<Title")), kMaxTitles);
  // Sized up front, so a title whose tags are missing stays an empty slot and the vector always
  // has count entries.
  std::vector<WString> titles(count);
  std::size_t from = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = FindNoCase(descriptor, kOpen, from);
    if (at == WStringView::npos) break;
    const std::size_t start = at + kOpen.size();
    // The next search starts past this open tag even when its close tag is missing.
    from = start;
    const std::size_t end = FindNoCase(descriptor, kClose, start);
    if (end != WStringView::npos) titles[i] = Cut(descriptor.substr(start, end - start), kTitleChars);
  }
  return titles;
}

// --- List elements -------------------------------------------------------------

std::size_t CountAtmNodes(WStringView descriptor, std::size_t cap) {
  return std::min(static_cast<std::size_t>(CountSubstring(descriptor, kNodeOpen)), cap);
}

std::vector<AtmNode> ReadAtmNodes(WStringView descriptor, std::size_t cap) {
  const std::size_t count = CountAtmNodes(descriptor, cap);
  std::vector<AtmNode> nodes;
  // The loop may stop early when FindNoCase finds fewer openings than were counted; nodes then
  // holds fewer than count.
  nodes.reserve(count);
  std::size_t from = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = FindNoCase(descriptor, kNodeOpen, from);
    if (at == WStringView::npos) break;
    const std::size_t start = at + kNodeOpen.size();
    from = start;
    // The element runs to the first "/>" or "</AtmNode>", whichever comes
    // first, and includes it.
    const std::size_t selfClose = descriptor.find(kSelfClose, start);
    const std::size_t close = FindNoCase(descriptor, kNodeClose, start);
    std::size_t end = descriptor.size();
    // Example: for `Name="a"/>` the element ends after "/>", and for `Name="a">x</AtmNode>` it
    // ends after "</AtmNode>".
    if (selfClose != WStringView::npos && (close == WStringView::npos || selfClose < close)) {
      end = selfClose + kSelfClose.size();
    } else if (close != WStringView::npos) {
      end = close + kNodeClose.size();
    }
    const WStringView element = descriptor.substr(start, end - start);

    AtmNode node;
    WString value;
    std::size_t contentFrom = 0;
    // The content starts after the '>' that follows the attributes: after the
    // furthest attribute found, so that a '>' inside a value is never taken
    // for the end of the tag.
    auto read = [&](WStringView name) {
      std::size_t attributeEnd = 0;
      const bool found = GetAttribute(name, element, value, attributeEnd);
      if (found) contentFrom = std::max(contentFrom, attributeEnd);
      return found;
    };
    // value is shared by every read. GetAttribute clears it first, so an absent attribute yields
    // an empty name, '0' for Type and Ciph, and 0 from DecimalValue for the numbers.
    read(u"Name");
    node.name = value;
    read(u"Type");
    node.type = FirstOr0(value);
    read(u"Ciph");
    node.ciph = FirstOr0(value);
    read(u"check");
    node.check = DecimalValue(value);
    read(u"min");
    node.min = DecimalValue(value);
    read(u"Default");
    node.defaultIndex = DecimalValue(value);
    // A self-closing element holds no "</AtmNode>", so its content comes out empty.
    node.content = GetNodeContent(element, contentFrom);
    nodes.push_back(std::move(node));
  }
  return nodes;
}

WStringView ListStatusMessage(ListStatus status) {
  switch (status) {
    case ListStatus::NoData:
      return kMsgNoListData;
    case ListStatus::DecipherFailed:
      return kMsgListFailed;
    case ListStatus::NoMemory:
      return kMsgNoListMemory;
    case ListStatus::Ok:
    case ListStatus::Empty:
      break;
  }
  // Ok and Empty show no message.
  return {};
}

AtmList::~AtmList() {
  // Items may hold clear account data, so each is wiped before the vector frees it.
  for (WString& item : items) WipeText(item);
}

std::vector<WString> SplitListItems(WStringView content) {
  // Items are taken up to each ";;"; content that does not end with ";;" gets
  // one, so its last item counts too.
  WString text(content);
  // Example: "A%%1;;;;B%%2" becomes "A%%1;;;;B%%2;;" and yields "A%%1" and "B%%2".
  if (!content.ends_with(kItemSeparator)) text += kItemSeparator;
  std::vector<WString> items;
  for (std::size_t from = 0, end = 0; (end = text.find(kItemSeparator, from)) != WString::npos;
       from = end + kItemSeparator.size()) {
    // end > from drops the empty item between two adjacent separators.
    if (end > from) items.emplace_back(text.substr(from, end - from));
  }
  // The working copy holds the whole clear list, so it is wiped as well.
  WipeText(text);
  return items;
}

AtmList ReadAtmList(const AtmNode& node, const Bstr& sessionKeyHash, const Bstr& encSessionKey) {
  AtmList list;
  try {
    WString plain;
    if (!node.Enciphered()) {
      plain = node.content;
    } else {
      // Empty enciphered content gives NoData, a status with a message, while empty plain content
      // gives Empty below.
      if (node.content.empty()) {
        list.status = ListStatus::NoData;
        return list;
      }
      // Hexadecimal cipher text of whole 8-byte blocks is a multiple of 16 characters; the int32_t
      // bound is there because length is passed as int32_t.
      if (node.content.size() % 16 != 0 || node.content.size() > std::numeric_limits<int32_t>::max()) {
        list.status = ListStatus::DecipherFailed;
        return list;
      }
      auto length = static_cast<int32_t>(node.content.size());
      if (SessionCipherText(sessionKeyHash, encSessionKey, 1, 1, length, node.content, plain) != kHelperOk) {
        // plain is wiped on this path too, so no text the helper left in it outlives the call.
        WipeText(plain);
        list.status = ListStatus::DecipherFailed;
        return list;
      }
    }
    // Empty plain text, from either branch, gives Empty with no items.
    if (plain.empty()) {
      list.status = ListStatus::Empty;
      return list;
    }
    list.items = SplitListItems(plain);
    WipeText(plain);
  } catch (const std::bad_alloc&) {
    // Any items already stored are wiped before they are dropped, keeping the NoMemory result free
    // of partial data.
    for (WString& item : list.items) WipeText(item);
    list.items.clear();
    list.status = ListStatus::NoMemory;
    return list;
  }
  list.status = ListStatus::Ok;
  // A Default outside the items (negative ones included) selects item 0.
  if (node.defaultIndex >= 0 && static_cast<std::size_t>(node.defaultIndex) < list.items.size()) {
    list.selected = static_cast<std::size_t>(node.defaultIndex);
  }
  return list;
}

WString ItemDisplay(WStringView item, std::size_t usedChars) {
  // Unlike SplitItem, the last "%%" counts: "Bank%%12%%34" shows "Bank%%12".
  const WStringView used = item.substr(0, usedChars);
  const std::size_t mark = used.rfind(kValueMark);
  return WString(mark == WStringView::npos ? used : used.substr(0, mark));
}

WString ItemExtra(WStringView item, std::size_t usedChars) {
  const WStringView used = item.substr(0, usedChars);
  const std::size_t mark = used.rfind(kValueMark);
  if (mark == WStringView::npos) return {};
  const WStringView value = used.substr(mark + kValueMark.size());
  const std::size_t extra = value.find(kExtraMark);
  if (extra == WStringView::npos) return {};
  // Example: "Bank%%12$$note" gives "note"; a "%%" or "$$" beyond usedChars is not seen.
  return Cut(value.substr(extra + kExtraMark.size()), kExtraChars);
}

// --- Records built back --------------------------------------------------------

std::optional<WString> BuildValueRecord(char16_t lead, WStringView item) {
  const WStringView used = item.substr(0, kItemCharsRecord);
  const std::size_t mark = used.find(kValueMark);
  if (mark == WStringView::npos) return std::nullopt;
  const WStringView value = used.substr(mark + kValueMark.size());
  // Example: lead '1' with "X%%123" gives "1||123||", and "X%%123||" gives the same record.
  WString record = WString(1, lead) + WString(kFieldSeparator) + WString(value);
  if (!value.ends_with(kFieldSeparator)) record += kFieldSeparator;
  return record;
}

WString BuildTypedOtherRecord(char16_t marker, WStringView account) {
  // Example: marker '2' with account "987" gives "2||000||987||".
  return WString(1, marker) + u"||000||" + WString(account) + WString(kFieldSeparator);
}

namespace {

// [EMAIL||] / [$$EMAIL] tails of CTransSet's records.
WString EmailField(WStringView email) {
  // Example: "a@b" gives "a@b||"; an empty email adds nothing.
  return email.empty() ? WString() : Cut(email, kEmailChars) + WString(kFieldSeparator);
}
WString EmailExtra(WStringView email) {
  // Example: "a@b" gives "$$a@b"; an empty email adds nothing.
  return email.empty() ? WString() : WString(kExtraMark) + Cut(email, kEmailChars);
}

}  // namespace

std::optional<TransSetRecords> BuildTransSetListRecords(WStringView item, char16_t marker,
                                                        WStringView email) {
  const std::optional<ItemParts> parts = SplitItem(item);
  if (!parts) return std::nullopt;
  TransSetRecords records;
  // Example: item "Bank-A%%004||12345$$note", marker '1', no email gives B
  // "004||12345||1||2523||"; X ("note") appears in neither record.
  records.b = WString(parts->v) + WString(kFieldSeparator) + marker + WString(kFieldSeparator) +
              WString(kTransferCode) + WString(kFieldSeparator) + EmailField(email);
  // The account is V after its first "||" (all of V when it has none).
  WStringView account = parts->v;
  if (const std::size_t sep = account.find(kFieldSeparator); sep != WStringView::npos) {
    account = account.substr(sep + kFieldSeparator.size());
  }
  // The label is the display text before its first '-': "Bank-A" gives "Bank".
  const std::size_t dash = parts->display.find(u'-');
  const WStringView label = dash == WStringView::npos ? parts->display : parts->display.substr(0, dash);
  // Continuing the example: A is "0000000000012345" followed by "1", "Bank", "%%" and "004", the
  // first three characters of B.
  records.a = Account16(account.substr(0, 16)) + marker + WString(label) + WString(kValueMark) +
              records.b.substr(0, 3) + EmailExtra(email);
  return records;
}

TransSetRecords BuildTransSetTypedRecords(WStringView account, WStringView bankItem, char16_t marker,
                                          WStringView email) {
  const WStringView bank = bankItem.substr(0, kBankItemChars);
  // DIGITS: from the first digit on; when the item has a "%%", only the (at
  // most 8) characters after its last "%%" are looked at.
  WStringView looked = bank;
  // Example: bank item "Bank%%ab012" looks only at "ab012".
  if (const std::size_t mark = bank.rfind(kValueMark); mark != WStringView::npos) {
    looked = bank.substr(mark + kValueMark.size(), 8);
  }
  const auto digit = std::find_if(looked.begin(), looked.end(), IsDigit);
  // Takes everything from the first digit to the end of looked, non-digits after it included; with
  // no digit, DIGITS is empty.
  const WStringView digits = looked.substr(static_cast<std::size_t>(digit - looked.begin()));

  TransSetRecords records;
  // Example: account "12345", bank item "Bank%%ab012", marker '2', no email gives B
  // "012||12345||2||2523||" and A "0000000000012345" followed by "2" and "Bank%%ab012".
  records.b = WString(digits) + WString(kFieldSeparator) + WString(account) + WString(kFieldSeparator) +
              marker + WString(kFieldSeparator) + WString(kTransferCode) + WString(kFieldSeparator) +
              EmailField(email);
  records.a = Account16(account) + marker + WString(bank) + EmailExtra(email);
  return records;
}

std::optional<WString> BuildTransSetNetListRecord(WStringView item, char16_t marker) {
  const std::optional<ItemParts> parts = SplitItem(item);
  if (!parts) return std::nullopt;
  // Without "$$" the extra is the whole text after "%%".
  const WStringView x = parts->x ? *parts->x : parts->v;
  WString record = WString(parts->v) + WString(kFieldSeparator) + marker + WString(kFieldSeparator);
  if (!x.empty()) record += WString(x) + WString(kFieldSeparator);
  return record;
}

WString BuildTransSetNetTypedRecord(WStringView account, char16_t marker) {
  // The account goes in as given, without the 16-character padding of Account16.
  return u"000||" + WString(account) + WString(kFieldSeparator) + marker + WString(kFieldSeparator);
}

int32_t EncipherRecord(WStringView record, const Bstr& sessionKeyHash, const Bstr& encSessionKey,
                       WString& hex) {
  // Needed because length is passed to the helper as int32_t.
  if (record.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
    return kHelperInputConversion;
  }
  auto length = static_cast<int32_t>(record.size());
  Bstr clear{WString(record)};
  WString cipher;
  const int32_t rc = SessionCipherText(sessionKeyHash, encSessionKey, 0, 3, length, clear, cipher);
  // The clear copy is wiped whatever the helper returned.
  WipeText(*clear);
  if (rc != kHelperOk) return rc;
  Bytes bytes(cipher.size());
  // Each character is taken as one byte, keeping its low 8 bits.
  std::transform(cipher.begin(), cipher.end(), bytes.begin(),
                 [](char16_t c) { return static_cast<std::uint8_t>(c); });
  BytesToWideHex(bytes.size(), bytes.data(), hex);
  return kHelperOk;
}

std::optional<WString> BuildConfirmationMessage(WStringView title, const std::vector<FormField>& fields) {
  WString text = u"<MSG> <Tag1>" + WString(title) +
                 u"</Tag1> <Tag2>※請核常用帳號資料，並依畫面指示進行操作。</Tag2> <Tag3> </Tag3> ";
  // Tags 1 to 3 carry the fixed header, so fields start at Tag4 and Tag5. Example: fields of Type
  // 1, 6 and 2 fill Tag4/Tag5 and Tag6/Tag7, because skipped fields use no numbers.
  int n = 4;
  for (const FormField& field : fields) {
    if (field.type == 6 || field.type == 7) continue;
    const WString name = Widen(std::to_string(n));
    const WString next = Widen(std::to_string(n + 1));
    text += u"<Tag" + name + u">" + field.name + u"</Tag" + name + u"> <Tag" + next + u">" + field.value +
            u"</Tag" + next + u"> ";
    n += 2;
    // Stops adding fields once over the limit; the check after "</MSG>" then rejects the text,
    // including when only the closing tag pushes it over.
    if (text.size() > kMaxMessageChars) break;
  }
  text += u"</MSG>";
  if (text.size() > kMaxMessageChars) {
    // The text holds the customer's field values, so it is wiped before nullopt is returned.
    WipeText(text);
    return std::nullopt;
  }
  return text;
}

}  // namespace varnok64
