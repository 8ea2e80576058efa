/*
 * Builds a constant table of 84 method descriptions and answers lookups by dispatch identifier or
 * by name. M packs a variable number of parameter descriptions into fixed storage of kMaxParams
 * slots plus a count, so every entry has the same type and the whole table can be one constexpr
 * std::array. FindMethod by identifier indexes straight into that array, so the table must list
 * identifiers 1 to 84 in order with no gaps; FindMethod by name scans it. TypeLibrary hands out a
 * single identity record, which registration.cpp uses to build every registry key and value.
 */
#include "control/method_table.h"

#include <algorithm>

namespace varnok64 {
namespace {

// Shorthand for one parameter description, so each table entry can list its parameters inline as
// P(name, type) arguments to M.
constexpr ParamInfo P(std::string_view name, VType type) { return {name, type}; }

// Each argument in params is a ParamInfo; the pack is expanded into the fixed paramStorage array
// and its size becomes paramCount.
template <typename... Ps>
constexpr MethodInfo M(std::int32_t dispid, std::string_view name, VType result, HostCheck check, Ps... params) {
  // Rejects at compile time any entry with more parameters than paramStorage holds; TransferProc,
  // with twelve, is exactly at the limit of 12.
  static_assert(sizeof...(Ps) <= kMaxParams);
  // Slots past sizeof...(Ps) are value-initialised (empty name, VType::I4). params() exposes only
  // the first paramCount of them, so those filler slots never reach callers; a method with no
  // parameters gets an empty span.
  return MethodInfo{dispid, name, {ParamInfo(params)...}, sizeof...(Ps), result, check};
}

// AccountWithdrawSnd (63) shares the handler of AccountPayTaxSnd (59) and so
// runs the host page check like it.
constexpr std::array<MethodInfo, kMethodCount> kMethods = {{
    M(1, "VerifyRN1andGenerateRN2", VType::I4, HostCheck::First, P("RN1Len", VType::I4), P("pCpukEncryptedRN1", VType::BSTR), P("DsigLen", VType::I4), P("pSprkSignRN1", VType::BSTR)),
    M(2, "GetEncryptRN2", VType::BSTR, HostCheck::None),
    M(3, "GetEncryptHashRN2", VType::BSTR, HostCheck::None),
    M(4, "GetSessionKeyHash", VType::BSTR, HostCheck::None),
    M(5, "VerifySessionKeyHash", VType::I4, HostCheck::None, P("pCpukEncSessionKey", VType::BSTR), P("pSessionKeyHash", VType::BSTR)),
    M(6, "DESEncipher", VType::I4, HostCheck::None, P("pSessionKeyHash", VType::BSTR), P("pCpukEncSessionKey", VType::BSTR), P("DataLen", VType::I4), P("pData", VType::BSTR)),
    M(7, "DESDecipher", VType::I4, HostCheck::None, P("pSessionKeyHash", VType::BSTR), P("pCpukEncSessionKey", VType::BSTR), P("DataLen", VType::I4), P("pData", VType::BSTR)),
    M(8, "GetAPIVersion", VType::BSTR, HostCheck::None),
    M(9, "GetRespData", VType::BSTR, HostCheck::None),
    M(10, "FileTransfer", VType::I4, HostCheck::None, P("pSessionKeyHash", VType::BSTR), P("pCpukEncSessionKey", VType::BSTR)),
    M(11, "TransferNet", VType::I4, HostCheck::First, P("pSessionKeyHash", VType::BSTR), P("pCpukEncSessionKey", VType::BSTR), P("CommonInfo", VType::BSTR)),
    M(12, "GetClearImportAccount", VType::BSTR, HostCheck::None),
    M(13, "GetEncImportAccount", VType::BSTR, HostCheck::None),
    M(14, "GetClearCommAcc", VType::BSTR, HostCheck::None),
    M(15, "GetEncCommAcc", VType::BSTR, HostCheck::None),
    M(16, "CommAccountNet", VType::I4, HostCheck::First, P("pSessionKeyHash", VType::BSTR), P("pCpukEncSessionKey", VType::BSTR), P("pCommonInfo", VType::BSTR)),
    M(17, "ConnectReader", VType::I4, HostCheck::First),
    M(18, "ListReaders", VType::I4, HostCheck::None),
    M(19, "GetReaderNumber", VType::I4, HostCheck::None),
    M(20, "GetReaderName", VType::BSTR, HostCheck::None, P("Offset", VType::I4)),
    M(21, "DisconnectReader", VType::I4, HostCheck::None),
    M(22, "ConnectCard", VType::I4, HostCheck::Inside, P("pReaderName", VType::BSTR)),
    M(23, "DisconnectCard", VType::I4, HostCheck::None),
    M(24, "ReConnectCard", VType::I4, HostCheck::Inside, P("pReaderName", VType::BSTR), P("reset_flag", VType::I4)),
    M(25, "CheckCardInsert", VType::I4, HostCheck::None),
    M(26, "GetCardStatus", VType::BSTR, HostCheck::None),
    M(27, "GetReaderStatus", VType::BSTR, HostCheck::None, P("AttribID", VType::I4)),
    M(28, "ListEF1001Accounts", VType::I4, HostCheck::None),
    M(29, "GetEF1001TotalAccounts", VType::I4, HostCheck::None),
    M(30, "GetEF1001Account", VType::BSTR, HostCheck::None, P("AccountNo", VType::I4)),
    M(31, "ListEF1002Accounts", VType::I4, HostCheck::None),
    M(32, "GetEF1002TotalAccounts", VType::I4, HostCheck::None),
    M(33, "GetEF1002Account", VType::BSTR, HostCheck::None, P("AccountNo", VType::I4)),
    M(34, "GetIssuerBank", VType::BSTR, HostCheck::None),
    M(35, "GetICCRemark", VType::BSTR, HostCheck::None),
    M(36, "ReadCardSN", VType::BSTR, HostCheck::None),
    M(37, "VerifyPIN", VType::I4, HostCheck::None, P("pPwdStr", VType::BSTR)),
    M(38, "VerifyPINEx", VType::I4, HostCheck::None, P("pPwdStr", VType::BSTR), P("pShowMsgStr", VType::BSTR)),
    M(39, "VerifyPINSnd", VType::I4, HostCheck::None),
    M(40, "VerifyPINSndEx", VType::I4, HostCheck::None, P("pShowMsgStr", VType::BSTR)),
    M(41, "ChangePIN", VType::I4, HostCheck::None, P("pOldPwdStr", VType::BSTR), P("pNewPwdStr", VType::BSTR)),
    M(42, "ChangePINEx", VType::I4, HostCheck::None, P("pOldPwdStr", VType::BSTR), P("pNewPwdStr", VType::BSTR), P("pShowMsgStr", VType::BSTR), P("pAccountNo", VType::BSTR)),
    M(43, "ChangePINSnd", VType::I4, HostCheck::None, P("pAccountNo", VType::BSTR)),
    M(44, "ChangePINSndEx", VType::I4, HostCheck::None, P("pShowMsgStr", VType::BSTR), P("pAccountNo", VType::BSTR)),
    M(45, "AccountInquiry", VType::I4, HostCheck::None, P("pPCode", VType::BSTR), P("pFdChkCode", VType::BSTR), P("pAccountNumber", VType::BSTR)),
    M(46, "AccountInquiryEx", VType::I4, HostCheck::First, P("pPCode", VType::BSTR), P("pFdChkCode", VType::BSTR), P("pAccountNumber", VType::BSTR), P("pReaderName", VType::BSTR), P("pPassword", VType::BSTR), P("pShowMsg", VType::BSTR)),
    M(47, "AccountInquirySnd", VType::I4, HostCheck::None, P("pPCode", VType::BSTR), P("pFdChkCode", VType::BSTR), P("pAccountNumber", VType::BSTR), P("pReaderName", VType::BSTR)),
    M(48, "AccountInquirySndEx", VType::I4, HostCheck::First, P("pPCode", VType::BSTR), P("pFdChkCode", VType::BSTR), P("pAccountNumber", VType::BSTR), P("pReaderName", VType::BSTR), P("pShowMsg", VType::BSTR)),
    M(49, "AccountTransfer", VType::I4, HostCheck::None, P("pPCode", VType::BSTR), P("pFdid", VType::BSTR), P("pFdChkCode", VType::BSTR), P("pMoney", VType::BSTR), P("pImprtAccnt", VType::BSTR), P("pAccount", VType::BSTR)),
    M(50, "AccountTransferEx", VType::I4, HostCheck::First, P("pPCode", VType::BSTR), P("pFdid", VType::BSTR), P("pFdChkCode", VType::BSTR), P("pMoney", VType::BSTR), P("pImprtAccnt", VType::BSTR), P("pAccount", VType::BSTR), P("pReaderName", VType::BSTR), P("pPassword", VType::BSTR), P("pShowMsg", VType::BSTR)),
    M(51, "AccountTransferSnd", VType::I4, HostCheck::First, P("pPCode", VType::BSTR), P("pFdid", VType::BSTR), P("pFdChkCode", VType::BSTR), P("pMoney", VType::BSTR), P("pImprtAccnt", VType::BSTR), P("pAccount", VType::BSTR), P("pReaderName", VType::BSTR)),
    M(52, "AccountTransferSndEx", VType::I4, HostCheck::First, P("pPCode", VType::BSTR), P("pFdid", VType::BSTR), P("pFdChkCode", VType::BSTR), P("pMoney", VType::BSTR), P("pImprtAccnt", VType::BSTR), P("pAccount", VType::BSTR), P("pReaderName", VType::BSTR), P("pShowMsg", VType::BSTR)),
    M(53, "AccountPayment", VType::I4, HostCheck::None, P("pPCode", VType::BSTR), P("pFdid", VType::BSTR), P("pFdChkCode", VType::BSTR), P("pMoney", VType::BSTR), P("pPaymentType", VType::BSTR), P("pCancelNo", VType::BSTR), P("pAccount", VType::BSTR)),
    M(54, "AccountPaymentEx", VType::I4, HostCheck::First, P("pPCode", VType::BSTR), P("pFdid", VType::BSTR), P("pFdChkCode", VType::BSTR), P("pMoney", VType::BSTR), P("pPaymentType", VType::BSTR), P("pCancelNo", VType::BSTR), P("pAccount", VType::BSTR), P("pReaderName", VType::BSTR), P("pPassword", VType::BSTR), P("pShowMsg", VType::BSTR)),
    M(55, "AccountPaymentSnd", VType::I4, HostCheck::First, P("pPCode", VType::BSTR), P("pFdid", VType::BSTR), P("pFdChkCode", VType::BSTR), P("pMoney", VType::BSTR), P("pPaymentType", VType::BSTR), P("pCancelNo", VType::BSTR), P("pAccount", VType::BSTR), P("pReaderName", VType::BSTR)),
    M(56, "AccountPaymentSndEx", VType::I4, HostCheck::First, P("pPCode", VType::BSTR), P("pFdid", VType::BSTR), P("pFdChkCode", VType::BSTR), P("pMoney", VType::BSTR), P("pPaymentType", VType::BSTR), P("pCancelNo", VType::BSTR), P("pAccount", VType::BSTR), P("pReaderName", VType::BSTR), P("pShowMsg", VType::BSTR)),
    M(57, "AccountPayTax", VType::I4, HostCheck::None, P("pPCode", VType::BSTR), P("pFdid", VType::BSTR), P("pFdChkCode", VType::BSTR), P("pMoney", VType::BSTR), P("pAccount", VType::BSTR)),
    M(58, "AccountPayTaxEx", VType::I4, HostCheck::First, P("pPCode", VType::BSTR), P("pFdid", VType::BSTR), P("pFdChkCode", VType::BSTR), P("pMoney", VType::BSTR), P("pAccount", VType::BSTR), P("pReaderName", VType::BSTR), P("pPassword", VType::BSTR), P("pShowMsg", VType::BSTR)),
    M(59, "AccountPayTaxSnd", VType::I4, HostCheck::First, P("pPCode", VType::BSTR), P("pFdid", VType::BSTR), P("pFdChkCode", VType::BSTR), P("pMoney", VType::BSTR), P("pAccount", VType::BSTR), P("pReaderName", VType::BSTR)),
    M(60, "AccountPayTaxSndEx", VType::I4, HostCheck::First, P("pPCode", VType::BSTR), P("pFdid", VType::BSTR), P("pFdChkCode", VType::BSTR), P("pMoney", VType::BSTR), P("pAccount", VType::BSTR), P("pReaderName", VType::BSTR), P("pShowMsg", VType::BSTR)),
    M(61, "AccountWithdraw", VType::I4, HostCheck::None, P("pPCode", VType::BSTR), P("pFdid", VType::BSTR), P("pFdChkCode", VType::BSTR), P("pMoney", VType::BSTR), P("pAccount", VType::BSTR)),
    M(62, "AccountWithdrawEx", VType::I4, HostCheck::First, P("pPCode", VType::BSTR), P("pFdid", VType::BSTR), P("pFdChkCode", VType::BSTR), P("pMoney", VType::BSTR), P("pAccount", VType::BSTR), P("pReaderName", VType::BSTR), P("pPassword", VType::BSTR), P("pShowMsg", VType::BSTR)),
    M(63, "AccountWithdrawSnd", VType::I4, HostCheck::First, P("pPCode", VType::BSTR), P("pFdid", VType::BSTR), P("pFdChkCode", VType::BSTR), P("pMoney", VType::BSTR), P("pAccount", VType::BSTR), P("pReaderName", VType::BSTR)),
    M(64, "AccountWithdrawSndEx", VType::I4, HostCheck::First, P("pPCode", VType::BSTR), P("pFdid", VType::BSTR), P("pFdChkCode", VType::BSTR), P("pMoney", VType::BSTR), P("pAccount", VType::BSTR), P("pReaderName", VType::BSTR), P("pShowMsg", VType::BSTR)),
    M(65, "GetRespSNUM", VType::BSTR, HostCheck::None),
    M(66, "GetRespTAC", VType::BSTR, HostCheck::None),
    M(67, "GetRespDateTime", VType::BSTR, HostCheck::None),
    M(68, "GetTransactionIssuer", VType::BSTR, HostCheck::None),
    M(69, "GetTransactionRemark", VType::BSTR, HostCheck::None),
    M(70, "GetTransactionAccount", VType::BSTR, HostCheck::None),
    M(71, "TransferProc", VType::I4, HostCheck::First, P("pPCode", VType::BSTR), P("pFdid", VType::BSTR), P("pFdChkCode", VType::BSTR), P("pMoney", VType::BSTR), P("pAccount", VType::BSTR), P("pReaderName", VType::BSTR), P("pPassword", VType::BSTR), P("pShowMsg", VType::BSTR), P("pSessionKeyHash", VType::BSTR), P("pCpukEncSessionKey", VType::BSTR), P("CommonInfo", VType::BSTR), P("pServiceType", VType::BSTR)),
    M(72, "TransferProcSnd", VType::I4, HostCheck::First, P("pPCode", VType::BSTR), P("pFdid", VType::BSTR), P("pFdChkCode", VType::BSTR), P("pMoney", VType::BSTR), P("pAccount", VType::BSTR), P("pReaderName", VType::BSTR), P("pShowMsg", VType::BSTR), P("pSessionKeyHash", VType::BSTR), P("pCpukEncSessionKey", VType::BSTR), P("CommonInfo", VType::BSTR), P("pServiceType", VType::BSTR)),
    M(73, "CommAccountProc", VType::I4, HostCheck::First, P("pReaderName", VType::BSTR), P("pSessionKeyHash", VType::BSTR), P("pCpukEncSessionKey", VType::BSTR), P("pCommonInfo", VType::BSTR)),
    M(74, "ConvertIntToHex", VType::BSTR, HostCheck::None, P("inLength", VType::I4), P("pInval", VType::BSTR)),
    M(75, "ConvertHexToInt", VType::BSTR, HostCheck::None, P("inLength", VType::I4), P("pInval", VType::BSTR)),
    M(76, "DES", VType::I4, HostCheck::None, P("Opflag", VType::I4), P("KeyLen", VType::I4), P("KeyVal", VType::BSTR), P("inData", VType::BSTR)),
    M(77, "MAC", VType::I4, HostCheck::None, P("KeyLen", VType::I4), P("KeyVal", VType::BSTR), P("ICV", VType::BSTR), P("inLen", VType::I4), P("inData", VType::BSTR)),
    M(78, "GetRespLength", VType::I4, HostCheck::None),
    M(79, "GetClearFileName", VType::BSTR, HostCheck::None),
    M(80, "GetEncFileName", VType::BSTR, HostCheck::None),
    M(81, "GetInstallWay", VType::I4, HostCheck::None),
    M(82, "GetLocaleType", VType::I4, HostCheck::None),
    M(83, "WriteRecordWithSNUMTAC", VType::I4, HostCheck::First, P("pReaderName", VType::BSTR), P("pApduCmd", VType::BSTR), P("pShowMsg", VType::BSTR), P("pPassword", VType::BSTR)),
    M(84, "WriteRecordWithSNUMTACSnd", VType::I4, HostCheck::First, P("pReaderName", VType::BSTR), P("pApduCmd", VType::BSTR), P("pShowMsg", VType::BSTR)),
}};

}  // namespace

// The span covers the whole static array in table order, so element i describes dispatch
// identifier i + 1.
std::span<const MethodInfo> Methods() { return kMethods; }

// Constant-time lookup that depends on entry position rather than on the stored dispid field.
// Reordering or removing a table entry would make this return the wrong method without any error.
const MethodInfo* FindMethod(std::int32_t dispid) {
  // Identifiers outside 1..kMethodCount, such as 0, negative values or 85, give nullptr instead of
  // reading past the array.
  if (dispid < 1 || dispid > kMethodCount) return nullptr;
  // Example: dispid 84 maps to index 83, the last entry (WriteRecordWithSNUMTACSnd); dispid 1 maps
  // to index 0.
  return &kMethods[static_cast<std::size_t>(dispid - 1)];
}

// A linear scan over all 84 entries with an exact, case-sensitive comparison: "verifypin" does not
// find VerifyPIN.
const MethodInfo* FindMethod(std::string_view name) {
  // find_if stops at the first entry whose name is equal, so if two entries shared a name, the one
  // with the lower identifier would be returned.
  auto it = std::find_if(kMethods.begin(), kMethods.end(), [&](const MethodInfo& m) { return m.name == name; });
  // Returns a pointer into the static table, so it stays valid for the life of the process;
  // nullptr means no entry has that name.
  return it == kMethods.end() ? nullptr : &*it;
}

// Only VType::I4 yields "I4"; every other value, which today means VType::BSTR, yields "BSTR".
std::string_view VTypeName(VType type) { return type == VType::I4 ? "I4" : "BSTR"; }

// A function-local static is initialised once, on the first call, and every caller gets a
// reference to that same object.
const TypeLibraryInfo& TypeLibrary() {
  // Field order follows TypeLibraryInfo: library name, libid, clsid, progid, dispatch interface
  // name and IID, event interface name and IID, class name, class description, then major and
  // minor version.
  static const TypeLibraryInfo info{
      "Varnok64Lib",
      "{2C9D4E61-7A3B-48F0-B1C2-D3E4F5A6B7C8}",
      "{5B1E7C20-9A44-4C1D-8E0F-3A6B2D9C4E71}",
      "Varnok64.Varnok64Ctrl.1",
      "_DVarnok64",
      "{6A7B8C9D-0E1F-4A2B-9C3D-4E5F6A7B8C9D}",
      "_DVarnok64Events",
      "{3F4E5D6C-7B8A-4912-A3B4-C5D6E7F80912}",
      "Varnok64",
      "Varnok64 Control",
      1,
      0,
  };
  // Registration.cpp joins versionMajor and versionMinor into "1.0" for the TypeLib key and
  // Version values, so changing them moves where the type library is registered.
  return info;
}

}  // namespace varnok64
