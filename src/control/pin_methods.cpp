// The eight PIN methods: thin handlers over the PIN operations, on the card
// connected by ConnectCard (m_hCard).

#include "card/pin.h"
#include "control/dispatch.h"
#include "control/varnok64_ctrl.h"

namespace varnok64 {

// VerifyPIN and ChangePIN need no customer UI object; they pass m_hCard straight to the PIN
// operation and return its result unchanged. The method table marks all eight PIN methods
// HostCheck::None, so none of them runs CheckHostSite.
int32_t CVarnok64Ctrl::VerifyPIN(const Bstr& pPwdStr) { return VerifyPINOperation(m_hCard, pPwdStr); }

int32_t CVarnok64Ctrl::VerifyPINEx(const Bstr& pPwdStr, const Bstr& pShowMsgStr) {
  // Each Ex and Snd variant returns kNoCustomerUi before touching the card when no customer UI
  // object is attached; otherwise it passes that object along with the card handle.
  if (m_pCustomerUi == nullptr) return kNoCustomerUi;
  return VerifyPINExOperation(*m_pCustomerUi, m_hCard, pPwdStr, pShowMsgStr);
}

int32_t CVarnok64Ctrl::VerifyPINSnd() {
  if (m_pCustomerUi == nullptr) return kNoCustomerUi;
  return VerifyPINSndOperation(*m_pCustomerUi, m_hCard);
}

int32_t CVarnok64Ctrl::VerifyPINSndEx(const Bstr& pShowMsgStr) {
  if (m_pCustomerUi == nullptr) return kNoCustomerUi;
  return VerifyPINSndExOperation(*m_pCustomerUi, m_hCard, pShowMsgStr);
}

int32_t CVarnok64Ctrl::ChangePIN(const Bstr& pOldPwdStr, const Bstr& pNewPwdStr) {
  return ChangePINOperation(m_hCard, pOldPwdStr, pNewPwdStr);
}

int32_t CVarnok64Ctrl::ChangePINEx(const Bstr& pOldPwdStr, const Bstr& pNewPwdStr, const Bstr& pShowMsgStr,
                                   const Bstr& pAccountNo) {
  if (m_pCustomerUi == nullptr) return kNoCustomerUi;
  return ChangePINExOperation(*m_pCustomerUi, m_hCard, pOldPwdStr, pNewPwdStr, pShowMsgStr, pAccountNo);
}

int32_t CVarnok64Ctrl::ChangePINSnd(const Bstr& pAccountNo) {
  if (m_pCustomerUi == nullptr) return kNoCustomerUi;
  return ChangePINSndOperation(*m_pCustomerUi, m_hCard, pAccountNo);
}

int32_t CVarnok64Ctrl::ChangePINSndEx(const Bstr& pShowMsgStr, const Bstr& pAccountNo) {
  if (m_pCustomerUi == nullptr) return kNoCustomerUi;
  return ChangePINSndExOperation(*m_pCustomerUi, m_hCard, pShowMsgStr, pAccountNo);
}

// Adds the eight PIN handlers to the handler table; a method left out here would have no handler
// even though the method table still lists it.
void RegisterPinMethods(HandlerTable& table) {
  VARNOK64_BIND(table, VerifyPIN);
  VARNOK64_BIND(table, VerifyPINEx);
  VARNOK64_BIND(table, VerifyPINSnd);
  VARNOK64_BIND(table, VerifyPINSndEx);
  VARNOK64_BIND(table, ChangePIN);
  VARNOK64_BIND(table, ChangePINEx);
  VARNOK64_BIND(table, ChangePINSnd);
  VARNOK64_BIND(table, ChangePINSndEx);
}

}  // namespace varnok64
