#include "control/dispatch.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "control/method_table.h"

namespace varnok64 {
namespace {

Value Str(const char16_t* s) { return WString{s}; }
Value I4(int32_t v) { return v; }

TEST(MethodTable, EightyFourMethodsInDispatchOrder) {
  auto methods = Methods();
  ASSERT_EQ(methods.size(), 84u);
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < methods.size(); ++i) {
    const MethodInfo& m = methods[i];
    EXPECT_EQ(m.dispid, static_cast<int32_t>(i + 1));
    EXPECT_TRUE(names.insert(m.name).second) << "duplicate " << m.name;
    EXPECT_EQ(FindMethod(m.name), &m);
    EXPECT_EQ(FindMethod(m.dispid), &m);
    std::set<std::string_view> params;
    for (const ParamInfo& p : m.params())
      EXPECT_TRUE(params.insert(p.name).second) << m.name << " " << p.name;
  }
  EXPECT_EQ(FindMethod(0), nullptr);
  EXPECT_EQ(FindMethod(85), nullptr);
  EXPECT_EQ(FindMethod("NoSuchMethod"), nullptr);
}

TEST(MethodTable, HostCheckedMethods) {
  const std::set<std::string_view> first = {"VerifyRN1andGenerateRN2",
                                            "TransferNet",
                                            "CommAccountNet",
                                            "ConnectReader",
                                            "AccountInquiryEx",
                                            "AccountInquirySndEx",
                                            "AccountTransferEx",
                                            "AccountTransferSnd",
                                            "AccountTransferSndEx",
                                            "AccountPaymentEx",
                                            "AccountPaymentSnd",
                                            "AccountPaymentSndEx",
                                            "AccountPayTaxEx",
                                            "AccountPayTaxSnd",
                                            "AccountPayTaxSndEx",
                                            "AccountWithdrawEx",
                                            "AccountWithdrawSnd",
                                            "AccountWithdrawSndEx",
                                            "TransferProc",
                                            "TransferProcSnd",
                                            "CommAccountProc",
                                            "WriteRecordWithSNUMTAC",
                                            "WriteRecordWithSNUMTACSnd"};
  const std::set<std::string_view> inside = {"ConnectCard", "ReConnectCard"};
  std::set<std::string_view> gotFirst, gotInside;
  for (const MethodInfo& m : Methods()) {
    if (m.hostCheck == HostCheck::First) gotFirst.insert(m.name);
    if (m.hostCheck == HostCheck::Inside) gotInside.insert(m.name);
  }
  EXPECT_EQ(gotFirst, first);
  EXPECT_EQ(gotInside, inside);
  EXPECT_EQ(gotFirst.size() + gotInside.size(), 25u);
}

// Methods that share one handler take the same parameters.
TEST(MethodTable, SharedHandlersHaveEqualSignatures) {
  const std::vector<std::pair<const char*, const char*>> pairs = {{"GetRespData", "GetClearCommAcc"},
                                                                  {"AccountPayTax", "AccountWithdraw"},
                                                                  {"AccountPayTaxSnd", "AccountWithdrawSnd"}};
  for (const auto& [a, b] : pairs) {
    const MethodInfo* ma = FindMethod(a);
    const MethodInfo* mb = FindMethod(b);
    ASSERT_TRUE(ma && mb);
    ASSERT_EQ(ma->params().size(), mb->params().size()) << a;
    for (std::size_t i = 0; i < ma->params().size(); ++i) {
      EXPECT_EQ(ma->params()[i].name, mb->params()[i].name) << a;
      EXPECT_EQ(ma->params()[i].type, mb->params()[i].type) << a;
    }
    EXPECT_EQ(ma->result, mb->result) << a;
    EXPECT_EQ(ma->hostCheck, mb->hostCheck) << a;
  }
}

struct InvokeErrorCase {
  const char* what;
  int32_t dispid;
  std::vector<Value> args;
  DispatchError expected;
};

void PrintTo(const InvokeErrorCase& c, std::ostream* os) { *os << c.what; }

class InvokeErrors : public ::testing::TestWithParam<InvokeErrorCase> {};

TEST_P(InvokeErrors, AreReportedWithoutCallingTheHandler) {
  const InvokeErrorCase& c = GetParam();
  CVarnok64Ctrl ctrl;
  ctrl.m_nEF1001Count = 3;
  DispatchResult r = Invoke(ctrl, c.dispid, c.args);
  EXPECT_EQ(r.error, c.expected) << c.what;
  EXPECT_EQ(r.value, Value{NullString{}}) << c.what;
  EXPECT_FALSE(DispatchErrorText(r.error).empty()) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InvokeErrors,
    ::testing::Values(
        InvokeErrorCase{"DISPID 0", 0, {}, DispatchError::UnknownMethod},
        InvokeErrorCase{"DISPID 85", 85, {}, DispatchError::UnknownMethod},
        InvokeErrorCase{"negative DISPID", -1, {}, DispatchError::UnknownMethod},
        InvokeErrorCase{"argument to a method without parameters", 29, {I4(1)}, DispatchError::WrongArgCount},
        InvokeErrorCase{"missing argument", 30, {}, DispatchError::WrongArgCount},
        InvokeErrorCase{"one argument too many", 30, {I4(0), I4(1)}, DispatchError::WrongArgCount},
        InvokeErrorCase{"string for an I4", 30, {Str(u"0")}, DispatchError::WrongArgType},
        InvokeErrorCase{"null string for an I4", 30, {Value{NullString{}}}, DispatchError::WrongArgType},
        InvokeErrorCase{"I4 for a string", 74, {I4(2), I4(2)}, DispatchError::WrongArgType},
        InvokeErrorCase{"arguments swapped", 74, {Str(u"AB"), I4(2)}, DispatchError::WrongArgType}));

TEST(Invoke, ListedMethodWithoutHandlerIsNotImplemented) {
  for (const MethodInfo& m : Methods()) {
    if (HasHandler(m.dispid)) continue;
    std::vector<Value> args;
    for (const ParamInfo& p : m.params())
      args.push_back(p.type == VType::I4 ? Value{int32_t{0}} : Value{WString{}});
    CVarnok64Ctrl ctrl;
    EXPECT_EQ(Invoke(ctrl, m.dispid, args).error, DispatchError::NotImplemented) << m.name;
    return;
  }
  GTEST_SKIP() << "every method has its handler";
}

// ---- The Get methods that copy the control state ---------------------------

struct CopyCase {
  const char* method;
  WString CVarnok64Ctrl::*field;
};

TEST(StateCopies, ReturnTheFieldAndEmptyAsEmptyString) {
  const std::vector<CopyCase> cases = {
      {"GetEncryptRN2", &CVarnok64Ctrl::m_strEncryptRN2},
      {"GetEncryptHashRN2", &CVarnok64Ctrl::m_strEncryptHashRN2},
      {"GetRespData", &CVarnok64Ctrl::m_strRespData},
      {"GetClearCommAcc", &CVarnok64Ctrl::m_strRespData},
      {"GetClearImportAccount", &CVarnok64Ctrl::m_strClearImportAccount},
      {"GetEncImportAccount", &CVarnok64Ctrl::m_strEncImportAccount},
      {"GetEncCommAcc", &CVarnok64Ctrl::m_strEncCommAcc},
      {"GetRespSNUM", &CVarnok64Ctrl::m_strRespSNUM},
      {"GetRespTAC", &CVarnok64Ctrl::m_strRespTAC},
      {"GetRespDateTime", &CVarnok64Ctrl::m_strRespDateTime},
      {"GetTransactionIssuer", &CVarnok64Ctrl::m_strTransactionIssuer},
      {"GetTransactionRemark", &CVarnok64Ctrl::m_strTransactionRemark},
      {"GetTransactionAccount", &CVarnok64Ctrl::m_strTransactionAccount},
      {"GetClearFileName", &CVarnok64Ctrl::m_strClearFileName},
      {"GetEncFileName", &CVarnok64Ctrl::m_strEncFileName},
  };
  for (const CopyCase& c : cases) {
    const MethodInfo* m = FindMethod(c.method);
    ASSERT_NE(m, nullptr) << c.method;
    CVarnok64Ctrl ctrl;
    EXPECT_EQ(Invoke(ctrl, m->dispid, {}).value, Value{WString{}}) << c.method << ": empty, not null";
    // Text with an embedded zero and a character above U+00FF comes back whole.
    const WString text{u"\u9752\u5D50 0\0x", 6};
    ctrl.*c.field = text;
    DispatchResult r = Invoke(ctrl, m->dispid, {});
    EXPECT_EQ(r.error, DispatchError::None) << c.method;
    EXPECT_EQ(r.value, Value{text}) << c.method;
    EXPECT_EQ(ctrl.*c.field, text) << c.method << ": the field keeps its value";
  }
}

TEST(StateCopies, SessionKeyHashOnlyAfterVerification) {
  CVarnok64Ctrl ctrl;
  ctrl.m_strSessionKeyHash = u"ABCD";
  for (int32_t verified : {0, 2, -1}) {
    ctrl.m_nSessionVerified = verified;
    EXPECT_EQ(Invoke(ctrl, 4, {}).value, Value{NullString{}}) << verified;
  }
  ctrl.m_nSessionVerified = 1;
  EXPECT_EQ(Invoke(ctrl, 4, {}).value, Str(u"ABCD"));
  ctrl.m_strSessionKeyHash.clear();
  EXPECT_EQ(Invoke(ctrl, 4, {}).value, Str(u""));
}

TEST(StateCopies, RespLength) {
  CVarnok64Ctrl ctrl;
  EXPECT_EQ(Invoke(ctrl, 78, {}).value, I4(0));
  ctrl.m_nRespLength = 1234;
  EXPECT_EQ(Invoke(ctrl, 78, {}).value, I4(1234));
}

struct AccountListCase {
  const char* total;
  const char* account;
  int32_t CVarnok64Ctrl::*count;
  std::array<WString, 10> CVarnok64Ctrl::*accounts;
};

TEST(StateCopies, AccountListsAndTheirCounts) {
  const std::vector<AccountListCase> lists = {
      {"GetEF1001TotalAccounts", "GetEF1001Account", &CVarnok64Ctrl::m_nEF1001Count,
       &CVarnok64Ctrl::m_strEF1001Accounts},
      {"GetEF1002TotalAccounts", "GetEF1002Account", &CVarnok64Ctrl::m_nEF1002Count,
       &CVarnok64Ctrl::m_strEF1002Accounts},
  };
  for (const AccountListCase& l : lists) {
    const int32_t total = FindMethod(l.total)->dispid;
    const int32_t account = FindMethod(l.account)->dispid;
    CVarnok64Ctrl ctrl;
    EXPECT_EQ(Invoke(ctrl, total, {}).value, I4(-1)) << l.total << ": a count of 0 reads -1";
    EXPECT_EQ(ctrl.*l.count, 0) << l.total << ": and is not stored";
    ctrl.*l.count = 2;
    (ctrl.*l.accounts)[0] = u"0000000000000001";
    (ctrl.*l.accounts)[1] = u"0000000000000002";
    (ctrl.*l.accounts)[9] = u"left by an earlier listing";
    EXPECT_EQ(Invoke(ctrl, total, {}).value, I4(2)) << l.total;

    const std::vector<std::pair<int32_t, Value>> reads = {
        {0, Str(u"0000000000000001")},           {1, Str(u"0000000000000002")},   {2, Value{NullString{}}},
        {9, Str(u"left by an earlier listing")}, {10, Value{NullString{}}},       {-1, Value{NullString{}}},
        {INT32_MIN, Value{NullString{}}},        {INT32_MAX, Value{NullString{}}}};
    for (const auto& [index, expected] : reads) {
      EXPECT_EQ(Invoke(ctrl, account, {{I4(index)}}).value, expected) << l.account << "(" << index << ")";
    }
  }
}

}  // namespace
}  // namespace varnok64
