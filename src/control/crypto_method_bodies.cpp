// The session, cipher, DES and MAC methods of the control.

#include "control/varnok64_ctrl.h"
#include "crypto/des.h"
#include "crypto/session.h"

namespace varnok64 {

int32_t CVarnok64Ctrl::VerifyRN1andGenerateRN2(int32_t RN1Len, const Bstr& pCpukEncryptedRN1, int32_t DsigLen,
                                               const Bstr& pSprkSignRN1) {
  // The host-page check runs first, and its non-zero code is returned before any session work
  // starts.
  if (const int32_t rc = CheckHostSite(); rc != 0) return rc;
  // StartSession fills the verified flag, the session key hash and both RN2 texts, which the
  // state-copy getters later return.
  return StartSession(RN1Len, pCpukEncryptedRN1, DsigLen, pSprkSignRN1, m_nSessionVerified,
                      m_strSessionKeyHash, m_strEncryptRN2, m_strEncryptHashRN2);
}

// Only checks the hash against the key; nothing is stored in the control.
int32_t CVarnok64Ctrl::VerifySessionKeyHash(const Bstr& pCpukEncSessionKey, const Bstr& pSessionKeyHash) {
  return CheckSessionKeyHash(pCpukEncSessionKey, pSessionKeyHash);
}

int32_t CVarnok64Ctrl::DESEncipher(const Bstr& pSessionKeyHash, const Bstr& pCpukEncSessionKey,
                                   int32_t DataLen, const Bstr& pData) {
  // Enciphering and deciphering share SessionDataCipher, told apart by the first flag; either
  // result replaces m_strRespData, as DES and MAC results do.
  return SessionDataCipher(true, pSessionKeyHash, pCpukEncSessionKey, DataLen, pData, m_strRespData);
}

int32_t CVarnok64Ctrl::DESDecipher(const Bstr& pSessionKeyHash, const Bstr& pCpukEncSessionKey,
                                   int32_t DataLen, const Bstr& pData) {
  return SessionDataCipher(false, pSessionKeyHash, pCpukEncSessionKey, DataLen, pData, m_strRespData);
}

int32_t CVarnok64Ctrl::DES(int32_t Opflag, int32_t KeyLen, const Bstr& KeyVal, const Bstr& inData) {
  return RunDES(Opflag, KeyLen, KeyVal, inData, m_strRespData);
}

// The MAC also lands in m_strRespData, so it must be read before the next cipher call.
int32_t CVarnok64Ctrl::MAC(int32_t KeyLen, const Bstr& KeyVal, const Bstr& ICV, int32_t inLen,
                           const Bstr& inData) {
  return ComputeMAC(KeyLen, KeyVal, ICV, inLen, inData, m_strRespData);
}

}  // namespace varnok64
