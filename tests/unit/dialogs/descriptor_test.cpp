// The descriptor language: text operations, header tags, AtmNode elements,
// list content (plain and enciphered with a session key the bank side
// issued) and the records built back.

#include "dialogs/descriptor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "crypto/encoding.h"
#include "crypto/session.h"
#include "unit/crypto/crypto_test_support.h"

namespace varnok64 {
namespace {

using testing_support::KeyMaterialFixture;
using testing_support::Keys;
using testing_support::W;

// --- Text operations ---------------------------------------------------------

TEST(DescriptorText, TrimCountFindAndDecimal) {
  struct Trim {
    WString in;
    int mode;
    WString out;
  };
  // Mode 1 strips carriage returns, line feeds and tabs from both ends but keeps spaces and inner
  // tabs; mode 0 leaves the text alone.
  for (const Trim& c : std::vector<Trim>{{u"\r\n  30 \t", 1, u"  30 "},
                                         {u"\r\n  30 \t", 0, u"\r\n  30 \t"},
                                         {u"\t\r\n", 1, u""},
                                         {u"a\tb", 1, u"a\tb"}}) {
    WString text = c.in;
    TrimText(text, c.mode);
    EXPECT_EQ(text, c.out);
  }

  // Overlapping matches count ("aaa" holds two "aa"), matching is case-sensitive, and an empty or
  // longer pattern counts 0.
  struct Count {
    WString text;
    WString pattern;
    int32_t count;
  };
  for (const Count& c : std::vector<Count>{{u"aa", u"a", 1},  // the last position is not tested
                                           {u"<AtmNode<AtmNode", u"<AtmNode", 2},
                                           {u"<atmnode<AtmNode", u"<AtmNode", 1},
                                           {u"aaa", u"aa", 2},
                                           {u"abc", u"", 0},
                                           {u"a", u"abc", 0}}) {
    EXPECT_EQ(CountSubstring(c.text, c.pattern), c.count) << std::string(LowBytes(c.text));
  }

  // Gives the index of the first match ignoring case; a start of 5 on a 2-character text finds
  // nothing.
  EXPECT_EQ(FindNoCase(u"x<CAPTION>", u"<caption>"), 1u);
  EXPECT_EQ(FindNoCase(u"<Ä>", u"<ä>"), WString::npos);  // only A-Z fold
  EXPECT_EQ(FindNoCase(u"ab", u"b", 5), WString::npos);

  struct Decimal {
    WString text;
    int32_t value;
  };
  // Leading spaces and a sign are accepted and reading stops at the first non-digit. No digits
  // give 0, and values past the int32 range clamp to its ends.
  for (const Decimal& c : std::vector<Decimal>{{u"  30 ", 30},
                                               {u"-1", -1},
                                               {u"+7x", 7},
                                               {u"abc", 0},
                                               {u"", 0},
                                               {u"99999999999999", 2147483647},
                                               {u"-99999999999999", -2147483647 - 1}}) {
    EXPECT_EQ(DecimalValue(c.text), c.value) << std::string(LowBytes(c.text));
  }
}

TEST(DescriptorText, CheckCharacters) {
  struct Case {
    WString text;
    char16_t cls;
    int32_t rc;
  };
  // Class 1 allows only ASCII digits. Class 3 allows letters, digits and the listed punctuation,
  // but not spaces, semicolons or non-ASCII letters. Class 2 takes anything, and empty text passes
  // class 1.
  const Case cases[] = {
      {u"0123456789", u'1', kCharactersOk},
      {u"12a", u'1', kCharactersNotDigits},
      {u"１", u'1', kCharactersNotDigits},  // a full-width digit is not ASCII
      {u"a.b@c-d_e+f(1)", u'3', kCharactersOk},
      {u"!#%&*+-/=?^_{}|~<>:,.@()", u'3', kCharactersOk},
      {u"a b", u'3', kCharactersNotAllowed},
      {u"a;b", u'3', kCharactersNotAllowed},
      {u"é", u'3', kCharactersNotAllowed},
      {u"anything ;", u'2', kCharactersOk},
      {u"", u'1', kCharactersOk},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CheckCharacters(c.text, c.cls), c.rc) << std::string(LowBytes(c.text));
}

// --- Header tags ---------------------------------------------------------------

TEST(DescriptorTags, ValuesAreFoundTrimmedAndCut) {
  struct Case {
    WString descriptor;
    WString tag;
    std::size_t max;
    std::optional<WString> value;
  };
  // Tag names match in any case and the first pair wins; a closing tag counts only after the
  // opening one. CR, LF and tab are trimmed but spaces kept, and the value is cut to max
  // characters. An empty pair yields an empty string rather than nothing.
  const Case cases[] = {
      {u"<caption>轉帳</CAPTION>", u"Caption", 511, u"轉帳"},
      {u"<TimeOut>\r\n  30 \t</TimeOut>", u"TimeOut", 127, u"  30 "},
      {u"<Caption>a</Caption><Caption>b</Caption>", u"Caption", 511, u"a"},
      {u"</Caption>x<Caption>open only", u"Caption", 511, std::nullopt},
      {u"<Caption>never closed", u"Caption", 511, std::nullopt},
      {u"<Caption", u"Caption", 511, std::nullopt},
      {u"<Caption>abcdef</Caption>", u"Caption", 4, u"abcd"},
      {u"<KeyType></KeyType>", u"KeyType", 127, u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadTagValue(c.descriptor, c.tag, c.max), c.value) << std::string(LowBytes(c.descriptor));
  }
  // The spaces kept in the value do not hurt the number, because DecimalValue skips them and gives
  // 30.
  EXPECT_EQ(DecimalValue(*ReadTagValue(u"<TimeOut>\r\n  30 \t</TimeOut>", u"TimeOut", 127)), 30);
  EXPECT_EQ(TimeOutLabel(u"30", TimeOutWording::Logout), u"30 秒後自動登出");
  EXPECT_EQ(TimeOutLabel(u"30", TimeOutWording::LeaveScreen), u"30 秒後自動離開本畫面");
}

TEST(DescriptorTags, FunTypeKeyTypeKeyOrderAndTitles) {
  struct FunType {
    WString descriptor;
    int32_t value;
  };
  // Out-of-range 7 and 12 and non-numbers read as 0, while -1, 3 and 6 are kept. A missing or
  // unclosed tag gives kFunTypeAbsent, whatever its case.
  for (const FunType& c : std::vector<FunType>{{u"<FunType>7</FunType>", 0},
                                               {u"<FunType>-1</FunType>", -1},
                                               {u"<FunType>12</FunType>", 0},
                                               {u"<funtype> 3 </FUNTYPE>", 3},
                                               {u"<FunType>6</FunType>", 6},
                                               {u"<FunType>x</FunType>", 0},
                                               {u"<FunType>3", kFunTypeAbsent},
                                               {u"", kFunTypeAbsent}}) {
    EXPECT_EQ(GetFunType(c.descriptor), c.value) << std::string(LowBytes(c.descriptor));
  }
  // Key type keeps 6 and turns 7 into 0. Key order keeps 1 and reads "05" as 5, but turns 2 and
  // empty text into 0.
  EXPECT_EQ(KeyTypeValue(u"6"), 6);
  EXPECT_EQ(KeyTypeValue(u"7"), 0);
  EXPECT_EQ(KeyOrderValue(u"1"), 1);
  EXPECT_EQ(KeyOrderValue(u"05"), 5);
  EXPECT_EQ(KeyOrderValue(u"2"), 0);
  EXPECT_EQ(KeyOrderValue(u""), 0);

  // Counted by "<Title" (case-sensitive), at most 8, each cut to 24.
  EXPECT_EQ(
      ReadTitles(u"<Title>帳號</Title><title>戶名</TITLE><Title>" + WString(30, u'x') + u"</Title><Title"),
      (std::vector<WString>{u"帳號", u"戶名", WString(24, u'x')}));
  // Ten well-formed titles still give only kMaxTitles values.
  WString many;
  for (int i = 0; i < 10; ++i) many += u"<Title>t" + W(std::to_string(i)) + u"</Title>";
  EXPECT_EQ(ReadTitles(many).size(), kMaxTitles);
  // Two openings are counted. The first value runs to the first closing tag, taking the second
  // opening with it.
  EXPECT_EQ(ReadTitles(u"<Title>open<Title>b</Title>"), (std::vector<WString>{u"open<Title>b", u"b"}));
}

// --- Attributes and elements -----------------------------------------------------

TEST(DescriptorNodes, AttributesAndContent) {
  WString value;
  std::size_t end = 99;
  // The attribute name matches in any case, and end becomes the index just past the closing quote:
  // 11 here.
  EXPECT_TRUE(GetAttribute(u"Name", u" name=\"A B\" Type=\"1\">", value, end));
  EXPECT_EQ(value, u"A B");
  EXPECT_EQ(end, 11u);
  // On failure the value is cleared and end keeps its earlier value.
  EXPECT_FALSE(GetAttribute(u"Ciph", u" Name=\"A\">", value, end));
  EXPECT_EQ(value, u"");
  EXPECT_EQ(end, 11u);
  EXPECT_FALSE(GetAttribute(u"Name", u" Name=\"unclosed", value, end));
  // Long values are cut to kAttributeChars characters.
  EXPECT_TRUE(GetAttribute(u"Name", u"Name=\"" + WString(100, u'n') + u"\"", value, end));
  EXPECT_EQ(value, WString(kAttributeChars, u'n'));

  // Position 9 is just past the attribute's closing quote, and the content after '>' loses its
  // leading line break and spaces. A self-closing tag, a missing closing tag or a start past the
  // text all give empty content.
  EXPECT_EQ(GetNodeContent(u" Name=\"a\">\r\n  A%%1</AtmNode>", 9), u"A%%1");
  EXPECT_EQ(GetNodeContent(u" Name=\"a\" />", 9), u"");
  EXPECT_EQ(GetNodeContent(u" Name=\"a\">no close", 9), u"");
  EXPECT_EQ(GetNodeContent(u"x", 5), u"");

  struct ByType {
    WString descriptor;
    WString wanted;
    int32_t rc;
  };
  // The type attribute's name matches in either case. Type text inside element content does not
  // count, and neither an empty wanted type nor an unclosed value is found.
  const ByType cases[] = {
      {u"<AtmNode Name=\"a\" type=\"2\">x</AtmNode><AtmNode type=\"1\"/>", u"1", kNodeFound},
      {u"<AtmNode Type=\"12\">", u"1", kNodeFound},  // compared over the wanted text's length
      {u"<AtmNode Type=\"1\">", u"12", kNodeNotFound},
      {u"<atmnode type=\"1\">", u"1", kNodeNotFound},  // the scan is case-sensitive
      {u"<AtmNode Name=\"a\">content type=\"1\"</AtmNode>", u"1", kNodeNotFound},
      {u"<AtmNode type=\"\">", u"", kNodeNotFound},
      {u"<AtmNode type=\"1", u"1", kNodeNotFound},
  };
  for (const ByType& c : cases) {
    EXPECT_EQ(FindAtmNodeByType(c.descriptor, c.wanted), c.rc) << std::string(LowBytes(c.descriptor));
  }
}

TEST(DescriptorNodes, ElementsFromCraftedDescriptors) {
  struct Expect {
    WString name;
    char16_t type;
    char16_t ciph;
    int32_t defaultIndex;
    WString content;
  };
  struct Case {
    const char* what;
    WString descriptor;
    std::size_t cap;
    std::vector<Expect> nodes;
  };
  // A missing Type or empty Ciph reads as '0', only the first character of "1x" is kept, Default
  // "1" becomes index 1, and cap limits how many elements come back. A truncated element still
  // yields one, holding whatever was read before the cut.
  const Case cases[] = {
      {"two elements",
       u"<Caption>c</Caption><AtmNode Name=\"約定\" Type=\"0\" Ciph=\"0\" Default=\"1\">A%%1;;B%%2</AtmNode>"
       u"<AtmNode Name=\"常用\" Type=\"1x\" Ciph=\"\" >\r\n C%%3</atmnode>",
       3,
       {{u"約定", u'0', u'0', 1, u"A%%1;;B%%2"}, {u"常用", u'1', u'0', 0, u"C%%3"}}},
      {"self-closing has no content",
       u"<AtmNode Name=\"a\" Ciph=\"1\" />x</AtmNode>",
       3,
       {{u"a", u'0', u'1', 0, u""}}},
      {"cap",
       u"<AtmNode Name=\"1\"/><AtmNode Name=\"2\"/><AtmNode Name=\"3\"/>",
       2,
       {{u"1", u'0', u'0', 0, u""}, {u"2", u'0', u'0', 0, u""}}},
      // Found by the case-insensitive lookup, but only the exact spelling counts.
      {"lower-case opening",
       u"<atmnode Name=\"low\">L%%1</AtmNode><AtmNode Name=\"up\">U%%2</AtmNode>",
       3,
       {{u"low", u'0', u'0', 0, u"L%%1"}}},
      {"truncated in an attribute", u"<AtmNode Name=\"ab", 3, {{u"", u'0', u'0', 0, u""}}},
      {"truncated after the tag", u"<AtmNode Name=\"ab\">A%%1;;B", 3, {{u"ab", u'0', u'0', 0, u""}}},
      {"bare opening", u"<AtmNode", 3, {{u"", u'0', u'0', 0, u""}}},
      // A '>' inside a value is not the end of the tag, whatever the order.
      {"'>' in a value",
       u"<AtmNode Default=\"0\" Name=\"a>b\">V%%1</AtmNode>",
       3,
       {{u"a>b", u'0', u'0', 0, u"V%%1"}}},
      // An opening inside content starts the next element.
      {"nested",
       u"<AtmNode Name=\"out\">X%%1<AtmNode Name=\"in\">Y%%2</AtmNode></AtmNode>",
       3,
       {{u"out", u'0', u'0', 0, u"X%%1<AtmNode Name=\"in\">Y%%2"}, {u"in", u'0', u'0', 0, u"Y%%2"}}},
      {"none", u"<Caption>c</Caption>", 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<AtmNode> nodes = ReadAtmNodes(c.descriptor, c.cap);
    ASSERT_EQ(nodes.size(), c.nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      EXPECT_EQ(nodes[i].name, c.nodes[i].name) << i;
      EXPECT_EQ(nodes[i].type, c.nodes[i].type) << i;
      EXPECT_EQ(nodes[i].ciph, c.nodes[i].ciph) << i;
      EXPECT_EQ(nodes[i].defaultIndex, c.nodes[i].defaultIndex) << i;
      EXPECT_EQ(nodes[i].content, c.nodes[i].content) << i;
    }
  }
  // The check and min attributes are read as numbers.
  const std::vector<AtmNode> oth = ReadAtmNodes(u"<AtmNode check=\"1\" min=\"10\" Type=\"3\"/>", 1);
  ASSERT_EQ(oth.size(), 1u);
  EXPECT_EQ(oth[0].check, 1);
  EXPECT_EQ(oth[0].min, 10);
}

TEST(DescriptorNodes, HugeCountsAndEveryTruncationStayWithinTheText) {
  WString huge;
  for (int i = 0; i < 5000; ++i) huge += u"<AtmNode Name=\"n\">A%%1</AtmNode>";
  // Reading stops at kNodesTransCom elements, while CountAtmNodes with no cap counts all 5000.
  EXPECT_EQ(ReadAtmNodes(huge, kNodesTransCom).size(), kNodesTransCom);
  EXPECT_EQ(CountAtmNodes(huge, SIZE_MAX), 5000u);

  // Every prefix of a full descriptor: whatever is read is a piece of it.
  const WString full =
      u"<Caption>轉帳</Caption><TimeOut>60</TimeOut><FunType>2</FunType><Title>t</Title>"
      u"<AtmNode Name=\"約定\" Type=\"0\" Ciph=\"0\" check=\"1\" min=\"3\" Default=\"1\">\r\n"
      u"A-1%%812||0001$$x@y;;B%%2;;</AtmNode><AtmNode Name=\"g\" Type=\"1\" Ciph=\"1\"/>"
      u"<AtmNode type=\"2\">0123456789ABCDEF</AtmNode>";
  // Every cut of the descriptor, from empty to whole, must give names, contents, list items, tag
  // values and titles that occur in the prefix, and a fun type no greater than kFunTypeMax. A
  // type-2 lookup must succeed exactly when the full opening is present.
  for (std::size_t n = 0; n <= full.size(); ++n) {
    const WString prefix = full.substr(0, n);  // its own buffer: a sanitizer sees any overread
    for (const AtmNode& node : ReadAtmNodes(prefix, kNodesTransSetNet)) {
      EXPECT_NE(prefix.find(node.content), WString::npos) << n;
      EXPECT_NE(prefix.find(node.name), WString::npos) << n;
      for (const WString& item : ReadAtmList(node, std::nullopt, std::nullopt).items) {
        EXPECT_NE(prefix.find(item), WString::npos) << n;
      }
    }
    for (const WStringView tag : {u"Caption", u"TimeOut", u"Title"}) {
      if (const auto value = ReadTagValue(prefix, tag, kTagCharsTransSet)) {
        EXPECT_NE(prefix.find(*value), WString::npos) << n;
      }
    }
    for (const WString& title : ReadTitles(prefix)) EXPECT_NE(prefix.find(title), WString::npos) << n;
    EXPECT_LE(GetFunType(prefix), kFunTypeMax);
    const bool typed = prefix.find(u"<AtmNode type=\"2\"") != WString::npos;
    EXPECT_EQ(FindAtmNodeByType(prefix, u"2"), typed ? kNodeFound : kNodeNotFound) << n;
  }
}

// --- Lists ------------------------------------------------------------------------

TEST(DescriptorLists, ItemsDisplayExtraAndSelection) {
  struct Split {
    WString content;
    std::vector<WString> items;
  };
  // Empty items from repeated separators are dropped, and empty or separator-only content has no
  // items.
  for (const Split& c : std::vector<Split>{{u"A%%1;;B%%2", {u"A%%1", u"B%%2"}},
                                           {u"A%%1;;;;B%%2;;", {u"A%%1", u"B%%2"}},
                                           {u";;", {}},
                                           {u";;;", {}},
                                           {u"A;", {u"A"}},  // the ";;" appended to "A;" is found one early
                                           {u"", {}}}) {
    EXPECT_EQ(SplitListItems(c.content), c.items) << std::string(LowBytes(c.content));
  }

  // The display text ends before the last "%%" within the first 160 characters; text without "%%"
  // is kept whole.
  EXPECT_EQ(ItemDisplay(u"X%%Y%%Z"), u"X%%Y");
  EXPECT_EQ(ItemDisplay(u"plain"), u"plain");
  EXPECT_EQ(ItemDisplay(WString(158, u'd') + u"%%V"), WString(158, u'd'));
  // Only the used characters are looked at: the "%%" at 159 is cut in half.
  EXPECT_EQ(ItemDisplay(WString(159, u'd') + u"%%V"), WString(159, u'd') + u"%");
  // With the kItemCharsTransCom limit the whole "%%" is in view, so the cut happens.
  EXPECT_EQ(ItemDisplay(WString(159, u'd') + u"%%V", kItemCharsTransCom), WString(159, u'd'));
  // The extra text is what follows "$$" after a "%%". Without either marker it is empty, and it is
  // cut to kExtraChars.
  EXPECT_EQ(ItemExtra(u"A%%812||0001$$a@b.c"), u"a@b.c");
  EXPECT_EQ(ItemExtra(u"A%%812||0001"), u"");
  EXPECT_EQ(ItemExtra(u"A$$x"), u"");
  EXPECT_EQ(ItemExtra(u"A%%1$$" + WString(200, u'e')), WString(kExtraChars, u'e'));

  struct Select {
    int32_t defaultIndex;
    std::size_t selected;
  };
  // With three items, default indexes 1 and 2 are used, while 5, 3 and -2 fall back to 0.
  for (const Select& c : std::vector<Select>{{1, 1}, {2, 2}, {5, 0}, {3, 0}, {-2, 0}}) {
    AtmNode node;
    node.defaultIndex = c.defaultIndex;
    node.content = u"A%%1;;B%%2;;C%%3";
    const AtmList list = ReadAtmList(node, std::nullopt, std::nullopt);
    EXPECT_EQ(list.status, ListStatus::Ok);
    EXPECT_EQ(list.items.size(), 3u);
    EXPECT_EQ(list.selected, c.selected) << c.defaultIndex;
  }
  AtmNode empty;
  // A node without content has status Empty, which shows no message.
  EXPECT_EQ(ReadAtmList(empty, std::nullopt, std::nullopt).status, ListStatus::Empty);
  EXPECT_EQ(ListStatusMessage(ListStatus::Empty), u"");
}

// Fixture holding a session key issued by the bank side; it enciphers list content the way the
// page would.
class EncipheredLists : public ::testing::Test {
 protected:
  KeyMaterialFixture keys_;
  bank::BankSide bank_{Keys().server, Keys().client};
  bank::BankSide::SessionKeyMessage key_ = *bank_.IssueSessionKey(16);
  Bstr hash_ = W(key_.keyHash);
  Bstr encKey_ = W(key_.encryptedKey);

  // The page's side: the list enciphered with the session key, in hex;
  // inputForm 0 one byte per character, 3 UTF-16.
  WString Encipher(const WString& plain, int32_t inputForm) {
    int32_t length = static_cast<int32_t>(plain.size());
    WString cipher;
    EXPECT_EQ(SessionCipherText(hash_, encKey_, 0, inputForm, length, plain, cipher), kHelperOk);
    // The cipher holds one byte per character, so copying each character into Bytes keeps those
    // bytes for the hex conversion.
    Bytes bytes(cipher.begin(), cipher.end());
    WString hex;
    BytesToWideHex(bytes.size(), bytes.data(), hex);
    return hex;
  }
  AtmList Read(const WString& content, const Bstr& hash) {
    AtmNode node;
    node.ciph = u'1';
    node.content = content;
    return ReadAtmList(node, hash, encKey_);
  }
};

TEST_F(EncipheredLists, DecipheredIntoItemsOrRefusedWithTheirMessage) {
  const WString bytesList = u"A-1%%812||0001;;B%%812||0002;;";
  const WString wideList = u"台北分行%%812||0001;;高雄%%812||0002";
  WString otherHash = *hash_;
  // Flipping the first hash character gives a hash that matches no issued key.
  otherHash[0] = otherHash[0] == u'0' ? u'1' : u'0';
  struct Case {
    const char* what;
    WString content;
    Bstr hash;
    ListStatus status;
    std::vector<WString> items;
  };
  // Both input forms decipher to the same kind of items, and empty content is NoData. 17
  // characters, non-hex text, another hash or no hash all give DecipherFailed with no items.
  const Case cases[] = {
      {"one byte per character",
       Encipher(bytesList, 0),
       hash_,
       ListStatus::Ok,
       {u"A-1%%812||0001", u"B%%812||0002"}},
      {"UTF-16 text",
       Encipher(wideList, 3),
       hash_,
       ListStatus::Ok,
       {u"台北分行%%812||0001", u"高雄%%812||0002"}},
      {"empty", u"", hash_, ListStatus::NoData, {}},
      {"17 characters", Encipher(bytesList, 0).substr(0, 17), hash_, ListStatus::DecipherFailed, {}},
      {"not hexadecimal", u"ZZZZZZZZZZZZZZZZ", hash_, ListStatus::DecipherFailed, {}},
      {"other session key", Encipher(bytesList, 0), otherHash, ListStatus::DecipherFailed, {}},
      {"no session texts", Encipher(bytesList, 0), std::nullopt, ListStatus::DecipherFailed, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const AtmList list = Read(c.content, c.hash);
    EXPECT_EQ(list.status, c.status);
    EXPECT_EQ(list.items, c.items);
  }
  EXPECT_EQ(ListStatusMessage(ListStatus::NoData), u"無XML下拉選單資料");
  EXPECT_EQ(ListStatusMessage(ListStatus::DecipherFailed), u"獲取XML下拉選單資料失敗");
  EXPECT_EQ(ListStatusMessage(ListStatus::NoMemory), u"無法配置XML記憶體");
}

// --- Records ----------------------------------------------------------------------

TEST(DescriptorRecords, ValueAndTypedRecords) {
  // The record is the marker, "||", the text after the first "%%" and a closing "||"; the closing
  // one is not doubled when the value already ends with it. Over-long values are cut to 1597
  // characters.
  EXPECT_EQ(BuildValueRecord(u'0', u"A%%812||0001"), u"0||812||0001||");
  EXPECT_EQ(BuildValueRecord(u'1', u"A%%812||0001||"), u"1||812||0001||");
  EXPECT_EQ(BuildValueRecord(u'0', u"A%%B%%C"), u"0||B%%C||");  // after the first "%%"
  EXPECT_EQ(BuildValueRecord(u'0', u"no value"), std::nullopt);
  EXPECT_EQ(BuildValueRecord(u'0', u"A%%" + WString(2000, u'v')), u"0||" + WString(1597, u'v') + u"||");
  EXPECT_EQ(BuildTypedOtherRecord(kMarkerTypedAddCommon, u"0001234567"), u"3||000||0001234567||");
  EXPECT_EQ(BuildTransSetNetTypedRecord(u"0001234567", kMarkerTyped), u"000||0001234567||2||");

  struct Net {
    WString item;
    std::optional<WString> record;
  };
  // The value runs from "%%" to "$$", and the extra after "$$" follows the marker field. Without
  // "$$" the value is repeated, an empty extra adds nothing, and an item without "%%" builds no
  // record.
  for (const Net& c : std::vector<Net>{{u"D%%812||0001$$x", u"812||0001||1||x||"},
                                       {u"D%%812||0001", u"812||0001||1||812||0001||"},  // V twice
                                       {u"D%%812||0001$$", u"812||0001||1||"},
                                       {u"D", std::nullopt}}) {
    EXPECT_EQ(BuildTransSetNetListRecord(c.item, kMarkerCommon), c.record) << std::string(LowBytes(c.item));
  }
}

TEST(DescriptorRecords, TransSetRecords) {
  struct List {
    WString item;
    char16_t marker;
    WString email;
    WString a;
    WString b;
  };
  // Record a is the account digits after "||", zero-padded or cut to 16 (00012345 becomes
  // 0000000000012345; 19 digits keep the first 16). Then come the marker, the name before "%%" cut
  // at '-', "%%", the first three value characters and "$$" with the email. Record b is the value,
  // the marker, 2523 and the email, each followed by "||".
  const List lists[] = {
      {u"台北-1%%812||00012345$$x@y", kMarkerDesignated, u"", u"00000000000123450台北%%812",
       u"812||00012345||0||2523||"},
      {u"常用%%004||1234567890123456789", kMarkerCommon, u"a@b.c", u"12345678901234561常用%%004$$a@b.c",
       u"004||1234567890123456789||1||2523||a@b.c||"},
      {u"X%%0001", kMarkerCommon, u"", u"00000000000000011X%%000", u"0001||1||2523||"},  // V without "||"
  };
  for (const List& c : lists) {
    SCOPED_TRACE(std::string(LowBytes(c.item)));
    const auto records = BuildTransSetListRecords(c.item, c.marker, c.email);
    ASSERT_TRUE(records);
    EXPECT_EQ(records->a, c.a);
    EXPECT_EQ(records->b, c.b);
  }
  EXPECT_FALSE(BuildTransSetListRecords(u"no value", kMarkerCommon, u""));

  struct Typed {
    WString bank;
    WString email;
    WString a;
    WString b;
  };
  // The account is padded to 16 digits. The bank field starts at the first digit and takes up to
  // six characters ("ab004xyz12" gives "004xyz"), or is empty when there is no digit.
  const Typed typed[] = {
      {u"台灣銀行%%ab004xyz12", u"", u"00000012345678902台灣銀行%%ab004xyz12",
       u"004xyz||1234567890||2||2523||"},
      {u"812 台新", u"e@f", u"00000012345678902812 台新$$e@f", u"812 台新||1234567890||2||2523||e@f||"},
      {u"無數字", u"", u"00000012345678902無數字", u"||1234567890||2||2523||"},
  };
  for (const Typed& c : typed) {
    SCOPED_TRACE(std::string(LowBytes(c.bank)));
    const TransSetRecords records = BuildTransSetTypedRecords(u"1234567890", c.bank, kMarkerTyped, c.email);
    EXPECT_EQ(records.a, c.a);
    EXPECT_EQ(records.b, c.b);
  }
}

TEST_F(EncipheredLists, RecordsEncipherForThePageOrKeepTheOldText) {
  const WString record = u"812||00012345||0||2523||";
  WString hex = u"old";
  ASSERT_EQ(EncipherRecord(record, hash_, encKey_, hex), kHelperOk);
  // 24 UTF-16 characters are 48 bytes; padding adds a full block, giving 56 bytes, or 112 hex
  // characters.
  EXPECT_EQ(hex.size(), 2 * ((record.size() * 2) / 8 * 8 + 8));
  int32_t length = static_cast<int32_t>(hex.size());
  WString back;
  ASSERT_EQ(SessionCipherText(hash_, encKey_, 1, 1, length, hex, back), kHelperOk);
  EXPECT_EQ(back, record);

  WString otherHash = *hash_;
  otherHash[0] = otherHash[0] == u'0' ? u'1' : u'0';
  hex = u"old";
  // A hash that matches no issued key is refused, and the old text stays.
  EXPECT_EQ(EncipherRecord(record, otherHash, encKey_, hex), kHelperHashMismatch);
  EXPECT_EQ(hex, u"old");
}

TEST(DescriptorRecords, ConfirmationMessage) {
  // The field whose third value is 6 is left out of the message; the others fill Tag4 onward as
  // name and value pairs.
  const std::vector<FormField> fields = {{u"帳號", u"0001", 0}, {u"密碼", u"x", 6}, {u"金額", u"100", 1}};
  EXPECT_EQ(
      BuildConfirmationMessage(u"常用帳號", fields),
      u"<MSG> <Tag1>常用帳號</Tag1> <Tag2>※請核常用帳號資料，並依畫面指示進行操作。</Tag2> <Tag3> </Tag3> "
      u"<Tag4>帳號</Tag4> <Tag5>0001</Tag5> <Tag6>金額</Tag6> <Tag7>100</Tag7> </MSG>");
  // A value of kMaxMessageChars characters makes the message too long, so nothing is returned.
  EXPECT_EQ(BuildConfirmationMessage(u"t", {{u"n", WString(kMaxMessageChars, u'v'), 0}}), std::nullopt);
}

}  // namespace
}  // namespace varnok64
