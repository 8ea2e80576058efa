// Types of the Varnok64 page library (varnok64.js).

export declare const DEFAULT_PORT: 47631;

export type Varnok64ErrorCode =
  | "unreachable"
  | "closed"
  | "timeout"
  | "wrong-arguments"
  | "malformed"
  | "too-large"
  | "unknown-method"
  | "not-implemented"
  | "busy";

export declare class Varnok64Error extends Error {
  readonly code: Varnok64ErrorCode;
  constructor(code: Varnok64ErrorCode, message: string);
}

export type ParamType = "I4" | "BSTR";
export declare const METHODS: ReadonlyArray<
  readonly [dispid: number, name: string, params: ReadonlyArray<readonly [name: string, type: ParamType]>, result: ParamType]
>;

export interface ConnectOptions {
  /** WebSocket address of varnok64-host; default ws://127.0.0.1:<port>. */
  url?: string;
  /** Port of varnok64-host on 127.0.0.1; default 47631. */
  port?: number;
  /** Page address sent with every call; default location.href. */
  page?: string | null;
  /** Milliseconds to wait for the connection; 0 (default) waits as long as the browser does. */
  connectTimeout?: number;
  /** Milliseconds to wait for each answer; 0 (default) waits without limit. */
  callTimeout?: number;
  /** WebSocket constructor; default globalThis.WebSocket. */
  WebSocket?: { new (url: string): WebSocket };
}

/** The control: the 84 methods, each resolving to the control's result. */
export interface Varnok64Control {
  /** Resolves with the error that ended the connection. */
  readonly closed: Promise<Varnok64Error>;
  call(name: string, ...args: Array<number | string | null>): Promise<number | string | null>;
  ping<T = unknown>(value?: T): Promise<T>;
  close(): Promise<Varnok64Error>;

  VerifyRN1andGenerateRN2(RN1Len: number, pCpukEncryptedRN1: string | null, DsigLen: number, pSprkSignRN1: string | null): Promise<number>;
  GetEncryptRN2(): Promise<string | null>;
  GetEncryptHashRN2(): Promise<string | null>;
  GetSessionKeyHash(): Promise<string | null>;
  VerifySessionKeyHash(pCpukEncSessionKey: string | null, pSessionKeyHash: string | null): Promise<number>;
  DESEncipher(pSessionKeyHash: string | null, pCpukEncSessionKey: string | null, DataLen: number, pData: string | null): Promise<number>;
  DESDecipher(pSessionKeyHash: string | null, pCpukEncSessionKey: string | null, DataLen: number, pData: string | null): Promise<number>;
  GetAPIVersion(): Promise<string | null>;
  GetRespData(): Promise<string | null>;
  FileTransfer(pSessionKeyHash: string | null, pCpukEncSessionKey: string | null): Promise<number>;
  TransferNet(pSessionKeyHash: string | null, pCpukEncSessionKey: string | null, CommonInfo: string | null): Promise<number>;
  GetClearImportAccount(): Promise<string | null>;
  GetEncImportAccount(): Promise<string | null>;
  GetClearCommAcc(): Promise<string | null>;
  GetEncCommAcc(): Promise<string | null>;
  CommAccountNet(pSessionKeyHash: string | null, pCpukEncSessionKey: string | null, pCommonInfo: string | null): Promise<number>;
  ConnectReader(): Promise<number>;
  ListReaders(): Promise<number>;
  GetReaderNumber(): Promise<number>;
  GetReaderName(Offset: number): Promise<string | null>;
  DisconnectReader(): Promise<number>;
  ConnectCard(pReaderName: string | null): Promise<number>;
  DisconnectCard(): Promise<number>;
  ReConnectCard(pReaderName: string | null, reset_flag: number): Promise<number>;
  CheckCardInsert(): Promise<number>;
  GetCardStatus(): Promise<string | null>;
  GetReaderStatus(AttribID: number): Promise<string | null>;
  ListEF1001Accounts(): Promise<number>;
  GetEF1001TotalAccounts(): Promise<number>;
  GetEF1001Account(AccountNo: number): Promise<string | null>;
  ListEF1002Accounts(): Promise<number>;
  GetEF1002TotalAccounts(): Promise<number>;
  GetEF1002Account(AccountNo: number): Promise<string | null>;
  GetIssuerBank(): Promise<string | null>;
  GetICCRemark(): Promise<string | null>;
  ReadCardSN(): Promise<string | null>;
  VerifyPIN(pPwdStr: string | null): Promise<number>;
  VerifyPINEx(pPwdStr: string | null, pShowMsgStr: string | null): Promise<number>;
  VerifyPINSnd(): Promise<number>;
  VerifyPINSndEx(pShowMsgStr: string | null): Promise<number>;
  ChangePIN(pOldPwdStr: string | null, pNewPwdStr: string | null): Promise<number>;
  ChangePINEx(pOldPwdStr: string | null, pNewPwdStr: string | null, pShowMsgStr: string | null, pAccountNo: string | null): Promise<number>;
  ChangePINSnd(pAccountNo: string | null): Promise<number>;
  ChangePINSndEx(pShowMsgStr: string | null, pAccountNo: string | null): Promise<number>;
  AccountInquiry(pPCode: string | null, pFdChkCode: string | null, pAccountNumber: string | null): Promise<number>;
  AccountInquiryEx(pPCode: string | null, pFdChkCode: string | null, pAccountNumber: string | null, pReaderName: string | null, pPassword: string | null, pShowMsg: string | null): Promise<number>;
  AccountInquirySnd(pPCode: string | null, pFdChkCode: string | null, pAccountNumber: string | null, pReaderName: string | null): Promise<number>;
  AccountInquirySndEx(pPCode: string | null, pFdChkCode: string | null, pAccountNumber: string | null, pReaderName: string | null, pShowMsg: string | null): Promise<number>;
  AccountTransfer(pPCode: string | null, pFdid: string | null, pFdChkCode: string | null, pMoney: string | null, pImprtAccnt: string | null, pAccount: string | null): Promise<number>;
  AccountTransferEx(pPCode: string | null, pFdid: string | null, pFdChkCode: string | null, pMoney: string | null, pImprtAccnt: string | null, pAccount: string | null, pReaderName: string | null, pPassword: string | null, pShowMsg: string | null): Promise<number>;
  AccountTransferSnd(pPCode: string | null, pFdid: string | null, pFdChkCode: string | null, pMoney: string | null, pImprtAccnt: string | null, pAccount: string | null, pReaderName: string | null): Promise<number>;
  AccountTransferSndEx(pPCode: string | null, pFdid: string | null, pFdChkCode: string | null, pMoney: string | null, pImprtAccnt: string | null, pAccount: string | null, pReaderName: string | null, pShowMsg: string | null): Promise<number>;
  AccountPayment(pPCode: string | null, pFdid: string | null, pFdChkCode: string | null, pMoney: string | null, pPaymentType: string | null, pCancelNo: string | null, pAccount: string | null): Promise<number>;
  AccountPaymentEx(pPCode: string | null, pFdid: string | null, pFdChkCode: string | null, pMoney: string | null, pPaymentType: string | null, pCancelNo: string | null, pAccount: string | null, pReaderName: string | null, pPassword: string | null, pShowMsg: string | null): Promise<number>;
  AccountPaymentSnd(pPCode: string | null, pFdid: string | null, pFdChkCode: string | null, pMoney: string | null, pPaymentType: string | null, pCancelNo: string | null, pAccount: string | null, pReaderName: string | null): Promise<number>;
  AccountPaymentSndEx(pPCode: string | null, pFdid: string | null, pFdChkCode: string | null, pMoney: string | null, pPaymentType: string | null, pCancelNo: string | null, pAccount: string | null, pReaderName: string | null, pShowMsg: string | null): Promise<number>;
  AccountPayTax(pPCode: string | null, pFdid: string | null, pFdChkCode: string | null, pMoney: string | null, pAccount: string | null): Promise<number>;
  AccountPayTaxEx(pPCode: string | null, pFdid: string | null, pFdChkCode: string | null, pMoney: string | null, pAccount: string | null, pReaderName: string | null, pPassword: string | null, pShowMsg: string | null): Promise<number>;
  AccountPayTaxSnd(pPCode: string | null, pFdid: string | null, pFdChkCode: string | null, pMoney: string | null, pAccount: string | null, pReaderName: string | null): Promise<number>;
  AccountPayTaxSndEx(pPCode: string | null, pFdid: string | null, pFdChkCode: string | null, pMoney: string | null, pAccount: string | null, pReaderName: string | null, pShowMsg: string | null): Promise<number>;
  AccountWithdraw(pPCode: string | null, pFdid: string | null, pFdChkCode: string | null, pMoney: string | null, pAccount: string | null): Promise<number>;
  AccountWithdrawEx(pPCode: string | null, pFdid: string | null, pFdChkCode: string | null, pMoney: string | null, pAccount: string | null, pReaderName: string | null, pPassword: string | null, pShowMsg: string | null): Promise<number>;
  AccountWithdrawSnd(pPCode: string | null, pFdid: string | null, pFdChkCode: string | null, pMoney: string | null, pAccount: string | null, pReaderName: string | null): Promise<number>;
  AccountWithdrawSndEx(pPCode: string | null, pFdid: string | null, pFdChkCode: string | null, pMoney: string | null, pAccount: string | null, pReaderName: string | null, pShowMsg: string | null): Promise<number>;
  GetRespSNUM(): Promise<string | null>;
  GetRespTAC(): Promise<string | null>;
  GetRespDateTime(): Promise<string | null>;
  GetTransactionIssuer(): Promise<string | null>;
  GetTransactionRemark(): Promise<string | null>;
  GetTransactionAccount(): Promise<string | null>;
  TransferProc(pPCode: string | null, pFdid: string | null, pFdChkCode: string | null, pMoney: string | null, pAccount: string | null, pReaderName: string | null, pPassword: string | null, pShowMsg: string | null, pSessionKeyHash: string | null, pCpukEncSessionKey: string | null, CommonInfo: string | null, pServiceType: string | null): Promise<number>;
  TransferProcSnd(pPCode: string | null, pFdid: string | null, pFdChkCode: string | null, pMoney: string | null, pAccount: string | null, pReaderName: string | null, pShowMsg: string | null, pSessionKeyHash: string | null, pCpukEncSessionKey: string | null, CommonInfo: string | null, pServiceType: string | null): Promise<number>;
  CommAccountProc(pReaderName: string | null, pSessionKeyHash: string | null, pCpukEncSessionKey: string | null, pCommonInfo: string | null): Promise<number>;
  ConvertIntToHex(inLength: number, pInval: string | null): Promise<string | null>;
  ConvertHexToInt(inLength: number, pInval: string | null): Promise<string | null>;
  DES(Opflag: number, KeyLen: number, KeyVal: string | null, inData: string | null): Promise<number>;
  MAC(KeyLen: number, KeyVal: string | null, ICV: string | null, inLen: number, inData: string | null): Promise<number>;
  GetRespLength(): Promise<number>;
  GetClearFileName(): Promise<string | null>;
  GetEncFileName(): Promise<string | null>;
  GetInstallWay(): Promise<number>;
  GetLocaleType(): Promise<number>;
  WriteRecordWithSNUMTAC(pReaderName: string | null, pApduCmd: string | null, pShowMsg: string | null, pPassword: string | null): Promise<number>;
  WriteRecordWithSNUMTACSnd(pReaderName: string | null, pApduCmd: string | null, pShowMsg: string | null): Promise<number>;
}

export declare const Varnok64: {
  connect(options?: ConnectOptions): Promise<Varnok64Control>;
};
export default Varnok64;
