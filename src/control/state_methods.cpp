// The Get methods that hand the page a copy of one field of the control state.
// An empty field gives an empty string; "none" (a null string) only where a
// method says so.

#include <array>

#include "control/varnok64_ctrl.h"

namespace varnok64 {
namespace {

// Entry AccountNo of an account list, or none when the index lies outside the
// list or the entry is empty.
Bstr AccountEntry(const std::array<WString, 10>& accounts, int32_t accountNo) {
  if (accountNo < 0 || static_cast<std::size_t>(accountNo) >= accounts.size()) return std::nullopt;
  const WString& entry = accounts[static_cast<std::size_t>(accountNo)];
  if (entry.empty()) return std::nullopt;
  return entry;
}

int32_t CountOrMinusOne(int32_t count) { return count == 0 ? -1 : count; }

}  // namespace

Bstr CVarnok64Ctrl::GetEncryptRN2() { return m_strEncryptRN2; }
Bstr CVarnok64Ctrl::GetEncryptHashRN2() { return m_strEncryptHashRN2; }

Bstr CVarnok64Ctrl::GetSessionKeyHash() {
  if (m_nSessionVerified != 1) return std::nullopt;
  return m_strSessionKeyHash;
}

// GetRespData and GetClearCommAcc are one handler: both return m_strRespData.
Bstr CVarnok64Ctrl::GetRespData() { return m_strRespData; }
Bstr CVarnok64Ctrl::GetClearCommAcc() { return GetRespData(); }

Bstr CVarnok64Ctrl::GetClearImportAccount() { return m_strClearImportAccount; }
Bstr CVarnok64Ctrl::GetEncImportAccount() { return m_strEncImportAccount; }
Bstr CVarnok64Ctrl::GetEncCommAcc() { return m_strEncCommAcc; }

Bstr CVarnok64Ctrl::GetRespSNUM() { return m_strRespSNUM; }
Bstr CVarnok64Ctrl::GetRespTAC() { return m_strRespTAC; }
Bstr CVarnok64Ctrl::GetRespDateTime() { return m_strRespDateTime; }
Bstr CVarnok64Ctrl::GetTransactionIssuer() { return m_strTransactionIssuer; }
Bstr CVarnok64Ctrl::GetTransactionRemark() { return m_strTransactionRemark; }
Bstr CVarnok64Ctrl::GetTransactionAccount() { return m_strTransactionAccount; }

int32_t CVarnok64Ctrl::GetRespLength() { return m_nRespLength; }
Bstr CVarnok64Ctrl::GetClearFileName() { return m_strClearFileName; }
Bstr CVarnok64Ctrl::GetEncFileName() { return m_strEncFileName; }

int32_t CVarnok64Ctrl::GetEF1001TotalAccounts() { return CountOrMinusOne(m_nEF1001Count); }
Bstr CVarnok64Ctrl::GetEF1001Account(int32_t AccountNo) {
  return AccountEntry(m_strEF1001Accounts, AccountNo);
}
int32_t CVarnok64Ctrl::GetEF1002TotalAccounts() { return CountOrMinusOne(m_nEF1002Count); }
Bstr CVarnok64Ctrl::GetEF1002Account(int32_t AccountNo) {
  return AccountEntry(m_strEF1002Accounts, AccountNo);
}

}  // namespace varnok64
