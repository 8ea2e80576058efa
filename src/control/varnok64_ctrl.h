/*
 * Declares the scriptable control, which has 84 automation methods numbered by dispatch
 * identifier. It also holds the public fields through which the operations exchange results, and
 * three private collaborators that the host injects through setters. The host site, customer UI
 * and clock are held as raw pointers that the control neither creates nor deletes, so each must
 * outlive its use. A null UI or clock selects the fallback noted at its setter. Card-level results
 * sit in fields that ResetCardResults empties, while the reader and session fields are left alone
 * by it. Copying is deleted, so only one object's destructor releases the reader session.
 */
#pragma once
// CVarnok64Ctrl: the control object a page scripts. It holds the control state
// that the methods and the operations share; every method is a thin handler
// that calls one operation with members of this state.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "base/clock.h"
#include "base/customer_ui.h"
#include "base/types.h"
#include "reader/reader_session.h"

namespace varnok64 {

// Where the control learns the address of the page that hosts it. The host
// service supplies it; nullopt means the address cannot be obtained.
class HostSite {
 public:
  // Virtual so that a derived site deleted through a HostSite pointer is destroyed completely.
  virtual ~HostSite() = default;
  // An empty result matches the 4354 (address unavailable) outcome listed at CheckHostSite.
  virtual std::optional<WString> PageAddress() = 0;
};

class CVarnok64Ctrl {
 public:
  CVarnok64Ctrl();
  ~CVarnok64Ctrl();
  // A copy would carry the same card slot and session fields, and both destructors would call
  // ReleaseReaderSession, so copying and assignment are removed.
  CVarnok64Ctrl(const CVarnok64Ctrl&) = delete;
  CVarnok64Ctrl& operator=(const CVarnok64Ctrl&) = delete;

  // Stores the pointer without taking ownership, and the destructor never deletes it, so the site
  // must stay alive while the control uses it; passing nullptr clears it.
  void SetHostSite(HostSite* site) { m_pHostSite = site; }
  // The customer's dialogs, message boxes and cursor. Without one, the
  // methods that need the customer return kNoCustomerUi.
  void SetCustomerUi(CustomerUi* ui) { m_pCustomerUi = ui; }
  // Time stamps of the transactions; without one, the system clock.
  void SetClock(Clock* clock) { m_pClock = clock; }
  // 0x1004 is 4100, just below the host page codes 4354 (0x1102) and 4355 (0x1103) that
  // CheckHostSite returns.
  static constexpr int32_t kNoCustomerUi = 0x1004;

  // The host page check: 0, 4354 (address unavailable) or 4355 (not allowed).
  int32_t CheckHostSite();
  // Empties the card results (connect, reconnect, disconnect of the card).
  void ResetCardResults();

  // The automation methods, by dispatch identifier.
  int32_t VerifyRN1andGenerateRN2(int32_t RN1Len, const Bstr& pCpukEncryptedRN1, int32_t DsigLen, const Bstr& pSprkSignRN1);  // 1
  // The trailing numbers run without gaps, in declaration order, from 1 on the line above to 84 on
  // the last method.
  Bstr GetEncryptRN2();  // 2
  Bstr GetEncryptHashRN2();  // 3
  Bstr GetSessionKeyHash();  // 4
  int32_t VerifySessionKeyHash(const Bstr& pCpukEncSessionKey, const Bstr& pSessionKeyHash);  // 5
  int32_t DESEncipher(const Bstr& pSessionKeyHash, const Bstr& pCpukEncSessionKey, int32_t DataLen, const Bstr& pData);  // 6
  int32_t DESDecipher(const Bstr& pSessionKeyHash, const Bstr& pCpukEncSessionKey, int32_t DataLen, const Bstr& pData);  // 7
  Bstr GetAPIVersion();  // 8
  Bstr GetRespData();  // 9
  int32_t FileTransfer(const Bstr& pSessionKeyHash, const Bstr& pCpukEncSessionKey);  // 10
  int32_t TransferNet(const Bstr& pSessionKeyHash, const Bstr& pCpukEncSessionKey, const Bstr& CommonInfo);  // 11
  Bstr GetClearImportAccount();  // 12
  Bstr GetEncImportAccount();  // 13
  Bstr GetClearCommAcc();  // 14
  Bstr GetEncCommAcc();  // 15
  int32_t CommAccountNet(const Bstr& pSessionKeyHash, const Bstr& pCpukEncSessionKey, const Bstr& pCommonInfo);  // 16
  int32_t ConnectReader();  // 17
  int32_t ListReaders();  // 18
  int32_t GetReaderNumber();  // 19
  Bstr GetReaderName(int32_t Offset);  // 20
  int32_t DisconnectReader();  // 21
  int32_t ConnectCard(const Bstr& pReaderName);  // 22
  int32_t DisconnectCard();  // 23
  int32_t ReConnectCard(const Bstr& pReaderName, int32_t reset_flag);  // 24
  int32_t CheckCardInsert();  // 25
  Bstr GetCardStatus();  // 26
  Bstr GetReaderStatus(int32_t AttribID);  // 27
  int32_t ListEF1001Accounts();  // 28
  int32_t GetEF1001TotalAccounts();  // 29
  Bstr GetEF1001Account(int32_t AccountNo);  // 30
  int32_t ListEF1002Accounts();  // 31
  int32_t GetEF1002TotalAccounts();  // 32
  Bstr GetEF1002Account(int32_t AccountNo);  // 33
  Bstr GetIssuerBank();  // 34
  Bstr GetICCRemark();  // 35
  Bstr ReadCardSN();  // 36
  int32_t VerifyPIN(const Bstr& pPwdStr);  // 37
  int32_t VerifyPINEx(const Bstr& pPwdStr, const Bstr& pShowMsgStr);  // 38
  // The Snd forms of PIN verification and change take no PIN text, unlike VerifyPIN, VerifyPINEx,
  // ChangePIN and ChangePINEx; the Ex forms add a message string.
  int32_t VerifyPINSnd();  // 39
  int32_t VerifyPINSndEx(const Bstr& pShowMsgStr);  // 40
  int32_t ChangePIN(const Bstr& pOldPwdStr, const Bstr& pNewPwdStr);  // 41
  int32_t ChangePINEx(const Bstr& pOldPwdStr, const Bstr& pNewPwdStr, const Bstr& pShowMsgStr, const Bstr& pAccountNo);  // 42
  int32_t ChangePINSnd(const Bstr& pAccountNo);  // 43
  int32_t ChangePINSndEx(const Bstr& pShowMsgStr, const Bstr& pAccountNo);  // 44
  // Each transaction below comes in four forms: the plain one; Ex, which adds reader name,
  // password and message; Snd, which adds a reader name but no password; and SndEx, which adds a
  // reader name and a message.
  int32_t AccountInquiry(const Bstr& pPCode, const Bstr& pFdChkCode, const Bstr& pAccountNumber);  // 45
  int32_t AccountInquiryEx(const Bstr& pPCode, const Bstr& pFdChkCode, const Bstr& pAccountNumber, const Bstr& pReaderName, const Bstr& pPassword, const Bstr& pShowMsg);  // 46
  int32_t AccountInquirySnd(const Bstr& pPCode, const Bstr& pFdChkCode, const Bstr& pAccountNumber, const Bstr& pReaderName);  // 47
  int32_t AccountInquirySndEx(const Bstr& pPCode, const Bstr& pFdChkCode, const Bstr& pAccountNumber, const Bstr& pReaderName, const Bstr& pShowMsg);  // 48
  int32_t AccountTransfer(const Bstr& pPCode, const Bstr& pFdid, const Bstr& pFdChkCode, const Bstr& pMoney, const Bstr& pImprtAccnt, const Bstr& pAccount);  // 49
  int32_t AccountTransferEx(const Bstr& pPCode, const Bstr& pFdid, const Bstr& pFdChkCode, const Bstr& pMoney, const Bstr& pImprtAccnt, const Bstr& pAccount, const Bstr& pReaderName, const Bstr& pPassword, const Bstr& pShowMsg);  // 50
  int32_t AccountTransferSnd(const Bstr& pPCode, const Bstr& pFdid, const Bstr& pFdChkCode, const Bstr& pMoney, const Bstr& pImprtAccnt, const Bstr& pAccount, const Bstr& pReaderName);  // 51
  int32_t AccountTransferSndEx(const Bstr& pPCode, const Bstr& pFdid, const Bstr& pFdChkCode, const Bstr& pMoney, const Bstr& pImprtAccnt, const Bstr& pAccount, const Bstr& pReaderName, const Bstr& pShowMsg);  // 52
  int32_t AccountPayment(const Bstr& pPCode, const Bstr& pFdid, const Bstr& pFdChkCode, const Bstr& pMoney, const Bstr& pPaymentType, const Bstr& pCancelNo, const Bstr& pAccount);  // 53
  int32_t AccountPaymentEx(const Bstr& pPCode, const Bstr& pFdid, const Bstr& pFdChkCode, const Bstr& pMoney, const Bstr& pPaymentType, const Bstr& pCancelNo, const Bstr& pAccount, const Bstr& pReaderName, const Bstr& pPassword, const Bstr& pShowMsg);  // 54
  int32_t AccountPaymentSnd(const Bstr& pPCode, const Bstr& pFdid, const Bstr& pFdChkCode, const Bstr& pMoney, const Bstr& pPaymentType, const Bstr& pCancelNo, const Bstr& pAccount, const Bstr& pReaderName);  // 55
  int32_t AccountPaymentSndEx(const Bstr& pPCode, const Bstr& pFdid, const Bstr& pFdChkCode, const Bstr& pMoney, const Bstr& pPaymentType, const Bstr& pCancelNo, const Bstr& pAccount, const Bstr& pReaderName, const Bstr& pShowMsg);  // 56
  int32_t AccountPayTax(const Bstr& pPCode, const Bstr& pFdid, const Bstr& pFdChkCode, const Bstr& pMoney, const Bstr& pAccount);  // 57
  int32_t AccountPayTaxEx(const Bstr& pPCode, const Bstr& pFdid, const Bstr& pFdChkCode, const Bstr& pMoney, const Bstr& pAccount, const Bstr& pReaderName, const Bstr& pPassword, const Bstr& pShowMsg);  // 58
  int32_t AccountPayTaxSnd(const Bstr& pPCode, const Bstr& pFdid, const Bstr& pFdChkCode, const Bstr& pMoney, const Bstr& pAccount, const Bstr& pReaderName);  // 59
  int32_t AccountPayTaxSndEx(const Bstr& pPCode, const Bstr& pFdid, const Bstr& pFdChkCode, const Bstr& pMoney, const Bstr& pAccount, const Bstr& pReaderName, const Bstr& pShowMsg);  // 60
  int32_t AccountWithdraw(const Bstr& pPCode, const Bstr& pFdid, const Bstr& pFdChkCode, const Bstr& pMoney, const Bstr& pAccount);  // 61
  int32_t AccountWithdrawEx(const Bstr& pPCode, const Bstr& pFdid, const Bstr& pFdChkCode, const Bstr& pMoney, const Bstr& pAccount, const Bstr& pReaderName, const Bstr& pPassword, const Bstr& pShowMsg);  // 62
  int32_t AccountWithdrawSnd(const Bstr& pPCode, const Bstr& pFdid, const Bstr& pFdChkCode, const Bstr& pMoney, const Bstr& pAccount, const Bstr& pReaderName);  // 63
  int32_t AccountWithdrawSndEx(const Bstr& pPCode, const Bstr& pFdid, const Bstr& pFdChkCode, const Bstr& pMoney, const Bstr& pAccount, const Bstr& pReaderName, const Bstr& pShowMsg);  // 64
  Bstr GetRespSNUM();  // 65
  Bstr GetRespTAC();  // 66
  Bstr GetRespDateTime();  // 67
  Bstr GetTransactionIssuer();  // 68
  Bstr GetTransactionRemark();  // 69
  Bstr GetTransactionAccount();  // 70
  // TransferProcSnd takes the same parameters as TransferProc minus pPassword, the same Snd
  // pattern as the transaction families above.
  int32_t TransferProc(const Bstr& pPCode, const Bstr& pFdid, const Bstr& pFdChkCode, const Bstr& pMoney, const Bstr& pAccount, const Bstr& pReaderName, const Bstr& pPassword, const Bstr& pShowMsg, const Bstr& pSessionKeyHash, const Bstr& pCpukEncSessionKey, const Bstr& CommonInfo, const Bstr& pServiceType);  // 71
  int32_t TransferProcSnd(const Bstr& pPCode, const Bstr& pFdid, const Bstr& pFdChkCode, const Bstr& pMoney, const Bstr& pAccount, const Bstr& pReaderName, const Bstr& pShowMsg, const Bstr& pSessionKeyHash, const Bstr& pCpukEncSessionKey, const Bstr& CommonInfo, const Bstr& pServiceType);  // 72
  int32_t CommAccountProc(const Bstr& pReaderName, const Bstr& pSessionKeyHash, const Bstr& pCpukEncSessionKey, const Bstr& pCommonInfo);  // 73
  Bstr ConvertIntToHex(int32_t inLength, const Bstr& pInval);  // 74
  Bstr ConvertHexToInt(int32_t inLength, const Bstr& pInval);  // 75
  // Served by RunDES. Opflag 0 enciphers and 1 deciphers, KeyLen must be 8, 16 or 24, KeyVal must
  // be 2 * KeyLen hex characters, and inData must be exactly 16 hex characters. Failures return
  // 0x2001 to 0x2003 or -1.
  int32_t DES(int32_t Opflag, int32_t KeyLen, const Bstr& KeyVal, const Bstr& inData);  // 76
  // Served by ComputeMAC. ICV must be 16 hex characters, and inLen must be a multiple of 8 from 8
  // to 1024 with inData holding 2 * inLen hex characters. The key rules are the same as for DES.
  int32_t MAC(int32_t KeyLen, const Bstr& KeyVal, const Bstr& ICV, int32_t inLen, const Bstr& inData);  // 77
  int32_t GetRespLength();  // 78
  Bstr GetClearFileName();  // 79
  Bstr GetEncFileName();  // 80
  int32_t GetInstallWay();  // 81
  int32_t GetLocaleType();  // 82
  // WriteRecordWithSNUMTACSnd below is this method without pPassword.
  int32_t WriteRecordWithSNUMTAC(const Bstr& pReaderName, const Bstr& pApduCmd, const Bstr& pShowMsg, const Bstr& pPassword);  // 83
  int32_t WriteRecordWithSNUMTACSnd(const Bstr& pReaderName, const Bstr& pApduCmd, const Bstr& pShowMsg);  // 84

  // Control state.
  int32_t m_nSessionVerified = 0;
  // Not cleared by ResetCardResults, so a card disconnect or reconnect keeps the session key hash.
  WString m_strSessionKeyHash;
  WString m_strEncryptRN2;
  WString m_strEncryptHashRN2;
  // Cleared together with m_nRespLength by ResetCardResults, so after a reset the response reads
  // as empty with length 0.
  WString m_strRespData;
  int32_t m_nRespLength = 0;
  WString m_strEncFileName;
  WString m_strClearFileName;
  WString m_strClearImportAccount;
  WString m_strEncCommAcc;
  // ResetCardResults leaves this name in place.
  WString m_strReaderName;
  WString m_strRespPCode;
  WString m_strRespSNUM;
  WString m_strRespTAC;
  WString m_strRespDateTime;
  // These three transaction fields are not cleared by ResetCardResults, unlike the SNUM, TAC and
  // date-time response fields above.
  WString m_strTransactionIssuer;
  WString m_strTransactionRemark;
  WString m_strTransactionAccount;
  // Neither the reader count nor the name table below is touched by ResetCardResults; the table
  // starts value-initialised.
  int32_t m_nReaderCount = 0;
  ReaderNameTable m_szReaderNames{};
  // Each table has ten fixed slots. ResetCardResults empties every slot in both tables and sets
  // m_nEF1001Count and m_nEF1002Count to 0.
  std::array<WString, 10> m_strEF1001Accounts;
  std::array<WString, 10> m_strEF1002Accounts;
  WString m_strCardStatus;
  // Starts at 0 and is left unchanged by ResetCardResults.
  ReaderSlot m_hCard = 0;
  int32_t m_nEF1001Count = 0;
  // Zeroed by ResetCardResults along with the two account counts.
  int32_t m_nLastError = 0;
  int32_t m_nEF1002Count = 0;
  WString m_strTemp;
  WString m_strEncImportAccount;

 private:
  // None of the three pointers is owned, because the destructor only releases the reader session;
  // whoever sets a pointer keeps its object alive.
  HostSite* m_pHostSite = nullptr;
  CustomerUi* m_pCustomerUi = nullptr;
  Clock* m_pClock = nullptr;
};

}  // namespace varnok64
