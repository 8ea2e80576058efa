// TransferProc and TransferProcSnd: the descriptor-driven transfer, whose
// results land in the transaction fields and the import-account texts.

#include "base/clock.h"
#include "control/dispatch.h"
#include "control/varnok64_ctrl.h"
#include "dialogs/trans_set.h"

namespace varnok64 {
namespace {

// Both transfer entry points run through here: host-page check, then customer interface, then the
// flow. Results go to the seven transaction fields, in the same positional order as Fields(), and
// to the clear and encrypted import-account texts.
int32_t RunTransfer(CVarnok64Ctrl& c, CustomerUi* ui, Clock* clockSetting, bool withPassword,
                    const TransferProcArgs& args) {
  if (int32_t host = c.CheckHostSite(); host != 0) return host;
  if (ui == nullptr) return CVarnok64Ctrl::kNoCustomerUi;
  TransactionFields out{c.m_strRespPCode,         c.m_strRespSNUM,          c.m_strRespTAC,
                        c.m_strRespDateTime,      c.m_strTransactionIssuer, c.m_strTransactionRemark,
                        c.m_strTransactionAccount};
  // A null clock setting falls back to SystemClock::Instance(), just as ClockOrSystem does for the
  // transaction handlers.
  Clock& clock = clockSetting != nullptr ? *clockSetting : SystemClock::Instance();
  return RunTransferProc({*ui, clock}, withPassword, args, out,
                         {c.m_strClearImportAccount, c.m_strEncImportAccount});
}

}  // namespace

int32_t CVarnok64Ctrl::TransferProc(const Bstr& pPCode, const Bstr& pFdid, const Bstr& pFdChkCode,
                                    const Bstr& pMoney, const Bstr& pAccount, const Bstr& pReaderName,
                                    const Bstr& pPassword, const Bstr& pShowMsg, const Bstr& pSessionKeyHash,
                                    const Bstr& pCpukEncSessionKey, const Bstr& CommonInfo,
                                    const Bstr& pServiceType) {
  // withPassword is true and the page's pPassword fills the seventh argument.
  return RunTransfer(*this, m_pCustomerUi, m_pClock, true,
                     {pPCode, pFdid, pFdChkCode, pMoney, pAccount, pReaderName, pPassword, pShowMsg,
                      pSessionKeyHash, pCpukEncSessionKey, CommonInfo, pServiceType});
}

int32_t CVarnok64Ctrl::TransferProcSnd(const Bstr& pPCode, const Bstr& pFdid, const Bstr& pFdChkCode,
                                       const Bstr& pMoney, const Bstr& pAccount, const Bstr& pReaderName,
                                       const Bstr& pShowMsg, const Bstr& pSessionKeyHash,
                                       const Bstr& pCpukEncSessionKey, const Bstr& CommonInfo,
                                       const Bstr& pServiceType) {
  // Bstr{} holds the password slot so the braced list keeps all twelve TransferProcArgs positions;
  // withPassword is false.
  return RunTransfer(*this, m_pCustomerUi, m_pClock, false,
                     {pPCode, pFdid, pFdChkCode, pMoney, pAccount, pReaderName, Bstr{}, pShowMsg,
                      pSessionKeyHash, pCpukEncSessionKey, CommonInfo, pServiceType});
}

// Only these two methods are entered here.
void RegisterTransferMethods(HandlerTable& table) {
  VARNOK64_BIND(table, TransferProc);
  VARNOK64_BIND(table, TransferProcSnd);
}

}  // namespace varnok64
