// CommAccountProc: the common-account form on the named reader, behind the
// host-page check. The results land in m_strRespData (clear text, also read
// by GetClearCommAcc) and m_strEncCommAcc.

#include "control/dispatch.h"
#include "control/varnok64_ctrl.h"
#include "dialogs/web_com.h"

namespace varnok64 {

int32_t CVarnok64Ctrl::CommAccountProc(const Bstr& pReaderName, const Bstr& pSessionKeyHash,
                                       const Bstr& pCpukEncSessionKey, const Bstr& pCommonInfo) {
  if (const int32_t rc = CheckHostSite(); rc != 0) return rc;
  if (m_pCustomerUi == nullptr) return kNoCustomerUi;
  return CommAccountOperation(*m_pCustomerUi, pReaderName, pSessionKeyHash, pCpukEncSessionKey, pCommonInfo,
                              m_strRespData, m_strEncCommAcc);
}

}  // namespace varnok64
