/*
 * Constructs the control with default member values and releases the reader session on
 * destruction. ResetCardResults empties the card counts, the last error, the response fields, the
 * scratch text and both account tables.
 */
#include "control/varnok64_ctrl.h"

namespace varnok64 {

CVarnok64Ctrl::CVarnok64Ctrl() = default;

CVarnok64Ctrl::~CVarnok64Ctrl() { ReleaseReaderSession(); }

void CVarnok64Ctrl::ResetCardResults() {
  m_nEF1001Count = 0;
  m_nEF1002Count = 0;
  m_nRespLength = 0;
  m_nLastError = 0;
  m_strCardStatus.clear();
  m_strTemp.clear();
  m_strRespData.clear();
  m_strRespPCode.clear();
  m_strRespSNUM.clear();
  m_strRespTAC.clear();
  m_strRespDateTime.clear();
  for (auto& s : m_strEF1001Accounts) s.clear();
  for (auto& s : m_strEF1002Accounts) s.clear();
}

}  // namespace varnok64
