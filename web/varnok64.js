// Varnok64 page library: the control's 84 methods for a Web ATM page.
//
//   import { Varnok64 } from "./varnok64.js";
//   const ctrl = await Varnok64.connect();
//   if (await ctrl.ListReaders() === 0) {
//     const name = await ctrl.GetReaderName(0);
//     const rc = await ctrl.ConnectCard(name);
//   }
//
// Every method has the control's name and arguments, and resolves to what
// the control returns: a number for the integer methods, a string or null
// (the null string) for the text methods. A string argument may be null.
//
// The control runs in varnok64-host, a program on the customer's computer
// that serves pages on ws://127.0.0.1:47631 (loopback only). Browsers let an
// https page open that address, since loopback counts as a trustworthy
// origin, but Chromium 142 and later first ask the customer, once per site,
// whether the page may reach devices on the local network (Local Network
// Access). Until the customer answers, connect() waits; if the customer
// declines, connect() fails with the code "unreachable". A page that embeds
// the banking page in an iframe must grant it the permission policy
// allow="local-network-access".
//
// The host checks who calls: the page's address, sent with every call, must
// have the same origin as the page that opened the connection, and when the
// bank's allow list is set the connection must come from one of its sites.

export const DEFAULT_PORT = 47631;

// [dispid, name, [[parameter, type], ...], result type]; types are "I4"
// (32-bit integer) and "BSTR" (string or null).
export const METHODS = Object.freeze([
  [1, "VerifyRN1andGenerateRN2", [["RN1Len", "I4"], ["pCpukEncryptedRN1", "BSTR"], ["DsigLen", "I4"], ["pSprkSignRN1", "BSTR"]], "I4"],
  [2, "GetEncryptRN2", [], "BSTR"],
  [3, "GetEncryptHashRN2", [], "BSTR"],
  [4, "GetSessionKeyHash", [], "BSTR"],
  [5, "VerifySessionKeyHash", [["pCpukEncSessionKey", "BSTR"], ["pSessionKeyHash", "BSTR"]], "I4"],
  [6, "DESEncipher", [["pSessionKeyHash", "BSTR"], ["pCpukEncSessionKey", "BSTR"], ["DataLen", "I4"], ["pData", "BSTR"]], "I4"],
  [7, "DESDecipher", [["pSessionKeyHash", "BSTR"], ["pCpukEncSessionKey", "BSTR"], ["DataLen", "I4"], ["pData", "BSTR"]], "I4"],
  [8, "GetAPIVersion", [], "BSTR"],
  [9, "GetRespData", [], "BSTR"],
  [10, "FileTransfer", [["pSessionKeyHash", "BSTR"], ["pCpukEncSessionKey", "BSTR"]], "I4"],
  [11, "TransferNet", [["pSessionKeyHash", "BSTR"], ["pCpukEncSessionKey", "BSTR"], ["CommonInfo", "BSTR"]], "I4"],
  [12, "GetClearImportAccount", [], "BSTR"],
  [13, "GetEncImportAccount", [], "BSTR"],
  [14, "GetClearCommAcc", [], "BSTR"],
  [15, "GetEncCommAcc", [], "BSTR"],
  [16, "CommAccountNet", [["pSessionKeyHash", "BSTR"], ["pCpukEncSessionKey", "BSTR"], ["pCommonInfo", "BSTR"]], "I4"],
  [17, "ConnectReader", [], "I4"],
  [18, "ListReaders", [], "I4"],
  [19, "GetReaderNumber", [], "I4"],
  [20, "GetReaderName", [["Offset", "I4"]], "BSTR"],
  [21, "DisconnectReader", [], "I4"],
  [22, "ConnectCard", [["pReaderName", "BSTR"]], "I4"],
  [23, "DisconnectCard", [], "I4"],
  [24, "ReConnectCard", [["pReaderName", "BSTR"], ["reset_flag", "I4"]], "I4"],
  [25, "CheckCardInsert", [], "I4"],
  [26, "GetCardStatus", [], "BSTR"],
  [27, "GetReaderStatus", [["AttribID", "I4"]], "BSTR"],
  [28, "ListEF1001Accounts", [], "I4"],
  [29, "GetEF1001TotalAccounts", [], "I4"],
  [30, "GetEF1001Account", [["AccountNo", "I4"]], "BSTR"],
  [31, "ListEF1002Accounts", [], "I4"],
  [32, "GetEF1002TotalAccounts", [], "I4"],
  [33, "GetEF1002Account", [["AccountNo", "I4"]], "BSTR"],
  [34, "GetIssuerBank", [], "BSTR"],
  [35, "GetICCRemark", [], "BSTR"],
  [36, "ReadCardSN", [], "BSTR"],
  [37, "VerifyPIN", [["pPwdStr", "BSTR"]], "I4"],
  [38, "VerifyPINEx", [["pPwdStr", "BSTR"], ["pShowMsgStr", "BSTR"]], "I4"],
  [39, "VerifyPINSnd", [], "I4"],
  [40, "VerifyPINSndEx", [["pShowMsgStr", "BSTR"]], "I4"],
  [41, "ChangePIN", [["pOldPwdStr", "BSTR"], ["pNewPwdStr", "BSTR"]], "I4"],
  [42, "ChangePINEx", [["pOldPwdStr", "BSTR"], ["pNewPwdStr", "BSTR"], ["pShowMsgStr", "BSTR"], ["pAccountNo", "BSTR"]], "I4"],
  [43, "ChangePINSnd", [["pAccountNo", "BSTR"]], "I4"],
  [44, "ChangePINSndEx", [["pShowMsgStr", "BSTR"], ["pAccountNo", "BSTR"]], "I4"],
  [45, "AccountInquiry", [["pPCode", "BSTR"], ["pFdChkCode", "BSTR"], ["pAccountNumber", "BSTR"]], "I4"],
  [46, "AccountInquiryEx", [["pPCode", "BSTR"], ["pFdChkCode", "BSTR"], ["pAccountNumber", "BSTR"], ["pReaderName", "BSTR"], ["pPassword", "BSTR"], ["pShowMsg", "BSTR"]], "I4"],
  [47, "AccountInquirySnd", [["pPCode", "BSTR"], ["pFdChkCode", "BSTR"], ["pAccountNumber", "BSTR"], ["pReaderName", "BSTR"]], "I4"],
  [48, "AccountInquirySndEx", [["pPCode", "BSTR"], ["pFdChkCode", "BSTR"], ["pAccountNumber", "BSTR"], ["pReaderName", "BSTR"], ["pShowMsg", "BSTR"]], "I4"],
  [49, "AccountTransfer", [["pPCode", "BSTR"], ["pFdid", "BSTR"], ["pFdChkCode", "BSTR"], ["pMoney", "BSTR"], ["pImprtAccnt", "BSTR"], ["pAccount", "BSTR"]], "I4"],
  [50, "AccountTransferEx", [["pPCode", "BSTR"], ["pFdid", "BSTR"], ["pFdChkCode", "BSTR"], ["pMoney", "BSTR"], ["pImprtAccnt", "BSTR"], ["pAccount", "BSTR"], ["pReaderName", "BSTR"], ["pPassword", "BSTR"], ["pShowMsg", "BSTR"]], "I4"],
  [51, "AccountTransferSnd", [["pPCode", "BSTR"], ["pFdid", "BSTR"], ["pFdChkCode", "BSTR"], ["pMoney", "BSTR"], ["pImprtAccnt", "BSTR"], ["pAccount", "BSTR"], ["pReaderName", "BSTR"]], "I4"],
  [52, "AccountTransferSndEx", [["pPCode", "BSTR"], ["pFdid", "BSTR"], ["pFdChkCode", "BSTR"], ["pMoney", "BSTR"], ["pImprtAccnt", "BSTR"], ["pAccount", "BSTR"], ["pReaderName", "BSTR"], ["pShowMsg", "BSTR"]], "I4"],
  [53, "AccountPayment", [["pPCode", "BSTR"], ["pFdid", "BSTR"], ["pFdChkCode", "BSTR"], ["pMoney", "BSTR"], ["pPaymentType", "BSTR"], ["pCancelNo", "BSTR"], ["pAccount", "BSTR"]], "I4"],
  [54, "AccountPaymentEx", [["pPCode", "BSTR"], ["pFdid", "BSTR"], ["pFdChkCode", "BSTR"], ["pMoney", "BSTR"], ["pPaymentType", "BSTR"], ["pCancelNo", "BSTR"], ["pAccount", "BSTR"], ["pReaderName", "BSTR"], ["pPassword", "BSTR"], ["pShowMsg", "BSTR"]], "I4"],
  [55, "AccountPaymentSnd", [["pPCode", "BSTR"], ["pFdid", "BSTR"], ["pFdChkCode", "BSTR"], ["pMoney", "BSTR"], ["pPaymentType", "BSTR"], ["pCancelNo", "BSTR"], ["pAccount", "BSTR"], ["pReaderName", "BSTR"]], "I4"],
  [56, "AccountPaymentSndEx", [["pPCode", "BSTR"], ["pFdid", "BSTR"], ["pFdChkCode", "BSTR"], ["pMoney", "BSTR"], ["pPaymentType", "BSTR"], ["pCancelNo", "BSTR"], ["pAccount", "BSTR"], ["pReaderName", "BSTR"], ["pShowMsg", "BSTR"]], "I4"],
  [57, "AccountPayTax", [["pPCode", "BSTR"], ["pFdid", "BSTR"], ["pFdChkCode", "BSTR"], ["pMoney", "BSTR"], ["pAccount", "BSTR"]], "I4"],
  [58, "AccountPayTaxEx", [["pPCode", "BSTR"], ["pFdid", "BSTR"], ["pFdChkCode", "BSTR"], ["pMoney", "BSTR"], ["pAccount", "BSTR"], ["pReaderName", "BSTR"], ["pPassword", "BSTR"], ["pShowMsg", "BSTR"]], "I4"],
  [59, "AccountPayTaxSnd", [["pPCode", "BSTR"], ["pFdid", "BSTR"], ["pFdChkCode", "BSTR"], ["pMoney", "BSTR"], ["pAccount", "BSTR"], ["pReaderName", "BSTR"]], "I4"],
  [60, "AccountPayTaxSndEx", [["pPCode", "BSTR"], ["pFdid", "BSTR"], ["pFdChkCode", "BSTR"], ["pMoney", "BSTR"], ["pAccount", "BSTR"], ["pReaderName", "BSTR"], ["pShowMsg", "BSTR"]], "I4"],
  [61, "AccountWithdraw", [["pPCode", "BSTR"], ["pFdid", "BSTR"], ["pFdChkCode", "BSTR"], ["pMoney", "BSTR"], ["pAccount", "BSTR"]], "I4"],
  [62, "AccountWithdrawEx", [["pPCode", "BSTR"], ["pFdid", "BSTR"], ["pFdChkCode", "BSTR"], ["pMoney", "BSTR"], ["pAccount", "BSTR"], ["pReaderName", "BSTR"], ["pPassword", "BSTR"], ["pShowMsg", "BSTR"]], "I4"],
  [63, "AccountWithdrawSnd", [["pPCode", "BSTR"], ["pFdid", "BSTR"], ["pFdChkCode", "BSTR"], ["pMoney", "BSTR"], ["pAccount", "BSTR"], ["pReaderName", "BSTR"]], "I4"],
  [64, "AccountWithdrawSndEx", [["pPCode", "BSTR"], ["pFdid", "BSTR"], ["pFdChkCode", "BSTR"], ["pMoney", "BSTR"], ["pAccount", "BSTR"], ["pReaderName", "BSTR"], ["pShowMsg", "BSTR"]], "I4"],
  [65, "GetRespSNUM", [], "BSTR"],
  [66, "GetRespTAC", [], "BSTR"],
  [67, "GetRespDateTime", [], "BSTR"],
  [68, "GetTransactionIssuer", [], "BSTR"],
  [69, "GetTransactionRemark", [], "BSTR"],
  [70, "GetTransactionAccount", [], "BSTR"],
  [71, "TransferProc", [["pPCode", "BSTR"], ["pFdid", "BSTR"], ["pFdChkCode", "BSTR"], ["pMoney", "BSTR"], ["pAccount", "BSTR"], ["pReaderName", "BSTR"], ["pPassword", "BSTR"], ["pShowMsg", "BSTR"], ["pSessionKeyHash", "BSTR"], ["pCpukEncSessionKey", "BSTR"], ["CommonInfo", "BSTR"], ["pServiceType", "BSTR"]], "I4"],
  [72, "TransferProcSnd", [["pPCode", "BSTR"], ["pFdid", "BSTR"], ["pFdChkCode", "BSTR"], ["pMoney", "BSTR"], ["pAccount", "BSTR"], ["pReaderName", "BSTR"], ["pShowMsg", "BSTR"], ["pSessionKeyHash", "BSTR"], ["pCpukEncSessionKey", "BSTR"], ["CommonInfo", "BSTR"], ["pServiceType", "BSTR"]], "I4"],
  [73, "CommAccountProc", [["pReaderName", "BSTR"], ["pSessionKeyHash", "BSTR"], ["pCpukEncSessionKey", "BSTR"], ["pCommonInfo", "BSTR"]], "I4"],
  [74, "ConvertIntToHex", [["inLength", "I4"], ["pInval", "BSTR"]], "BSTR"],
  [75, "ConvertHexToInt", [["inLength", "I4"], ["pInval", "BSTR"]], "BSTR"],
  [76, "DES", [["Opflag", "I4"], ["KeyLen", "I4"], ["KeyVal", "BSTR"], ["inData", "BSTR"]], "I4"],
  [77, "MAC", [["KeyLen", "I4"], ["KeyVal", "BSTR"], ["ICV", "BSTR"], ["inLen", "I4"], ["inData", "BSTR"]], "I4"],
  [78, "GetRespLength", [], "I4"],
  [79, "GetClearFileName", [], "BSTR"],
  [80, "GetEncFileName", [], "BSTR"],
  [81, "GetInstallWay", [], "I4"],
  [82, "GetLocaleType", [], "I4"],
  [83, "WriteRecordWithSNUMTAC", [["pReaderName", "BSTR"], ["pApduCmd", "BSTR"], ["pShowMsg", "BSTR"], ["pPassword", "BSTR"]], "I4"],
  [84, "WriteRecordWithSNUMTACSnd", [["pReaderName", "BSTR"], ["pApduCmd", "BSTR"], ["pShowMsg", "BSTR"]], "I4"],
]);

const INT32_MIN = -2147483648;
const INT32_MAX = 2147483647;

// Failures of the page library and of the host. code is one of:
//   "unreachable"      the host could not be reached (not running, blocked, declined)
//   "closed"           the connection to the host ended
//   "timeout"          no answer within the call timeout given to connect()
//   "wrong-arguments"  an argument of the wrong type or count (checked here and by the host)
//   "malformed", "too-large", "unknown-method", "not-implemented", "busy"  from the host
export class Varnok64Error extends Error {
  constructor(code, message) {
    super(message);
    this.name = "Varnok64Error";
    this.code = code;
  }
}

function checkArgs(name, params, args) {
  if (args.length > params.length) {
    throw new Varnok64Error("wrong-arguments", `${name} takes ${params.length} arguments, not ${args.length}`);
  }
  return params.map(([param, type], i) => {
    const value = args[i];
    if (type === "I4") {
      if (!Number.isInteger(value) || value < INT32_MIN || value > INT32_MAX) {
        throw new Varnok64Error("wrong-arguments", `${name}: ${param} must be a 32-bit integer`);
      }
      return value;
    }
    if (value === null || value === undefined) return null;
    if (typeof value !== "string") {
      throw new Varnok64Error("wrong-arguments", `${name}: ${param} must be a string or null`);
    }
    return value;
  });
}

class Control {
  #socket;
  #page;
  #callTimeout;
  #nextId = 1;
  #pending = new Map();
  #closedError = null;

  constructor(socket, page, callTimeout) {
    this.#socket = socket;
    this.#page = page;
    this.#callTimeout = callTimeout;
    this.closed = new Promise((resolve) => {
      socket.addEventListener("close", (event) => {
        this.#closedError = new Varnok64Error(
          "closed",
          `the connection to varnok64-host ended (code ${event.code}${event.reason ? ", " + event.reason : ""})`,
        );
        for (const { reject, timer } of this.#pending.values()) {
          clearTimeout(timer);
          reject(this.#closedError);
        }
        this.#pending.clear();
        resolve(this.#closedError);
      });
    });
    socket.addEventListener("message", (event) => this.#onMessage(event.data));
  }

  #onMessage(data) {
    let answer;
    try {
      answer = JSON.parse(data);
    } catch {
      return;
    }
    const waiting = this.#pending.get(answer.id);
    if (!waiting) return;
    this.#pending.delete(answer.id);
    clearTimeout(waiting.timer);
    if (answer.error) {
      waiting.reject(new Varnok64Error(answer.error.code, answer.error.message));
    } else if ("pong" in answer) {
      waiting.resolve(answer.pong);
    } else {
      waiting.resolve(answer.result === undefined ? null : answer.result);
    }
  }

  #send(message) {
    if (this.#closedError) return Promise.reject(this.#closedError);
    const id = this.#nextId++;
    return new Promise((resolve, reject) => {
      let timer;
      if (this.#callTimeout > 0) {
        timer = setTimeout(() => {
          this.#pending.delete(id);
          reject(new Varnok64Error("timeout", `no answer from varnok64-host within ${this.#callTimeout} ms`));
        }, this.#callTimeout);
      }
      this.#pending.set(id, { resolve, reject, timer });
      this.#socket.send(JSON.stringify({ id, ...message }));
    });
  }

  // Calls a method by name with its arguments in order.
  call(name, ...args) {
    const method = METHODS.find((m) => m[1] === name);
    if (!method) return Promise.reject(new Varnok64Error("unknown-method", `no method named "${name}"`));
    let checked;
    try {
      checked = checkArgs(name, method[2], args);
    } catch (error) {
      return Promise.reject(error);
    }
    return this.#send({ method: name, args: checked, page: this.#page });
  }

  // Sends a bare message for tests and diagnostics; resolves to the host's answer value.
  ping(value = null) {
    return this.#send({ ping: value });
  }

  // Ends the connection; the host then drops this page's control.
  close() {
    this.#socket.close(1000, "closed by the page");
    return this.closed;
  }
}

for (const [, name] of METHODS) {
  Object.defineProperty(Control.prototype, name, {
    value: function (...args) {
      return this.call(name, ...args);
    },
    writable: false,
    enumerable: true,
  });
}

function defaultPage() {
  return typeof location === "object" && location && typeof location.href === "string" ? location.href : null;
}

export const Varnok64 = Object.freeze({
  // options: url (default ws://127.0.0.1:<port>), port (default 47631),
  //          page (the page address sent with each call; default location.href),
  //          connectTimeout in ms (default 0: wait as long as the browser does,
  //          e.g. while the customer answers the Local Network Access prompt),
  //          callTimeout in ms (default 0: none; dialogs may stay open for minutes),
  //          WebSocket (constructor to use; default globalThis.WebSocket).
  connect(options = {}) {
    const url = options.url ?? `ws://127.0.0.1:${options.port ?? DEFAULT_PORT}`;
    const page = options.page === undefined ? defaultPage() : options.page;
    const Socket = options.WebSocket ?? globalThis.WebSocket;
    if (typeof Socket !== "function") {
      return Promise.reject(new Varnok64Error("unreachable", "this environment has no WebSocket"));
    }
    return new Promise((resolve, reject) => {
      let socket;
      try {
        socket = new Socket(url);
      } catch (error) {
        reject(new Varnok64Error("unreachable", `cannot open ${url}: ${error.message}`));
        return;
      }
      let settled = false;
      let timer;
      const fail = (why) => {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        reject(
          new Varnok64Error(
            "unreachable",
            `cannot reach varnok64-host at ${url} (${why}). Is it running? ` +
              "The browser may also have blocked loopback access (Local Network Access) or the site may not be allowed.",
          ),
        );
      };
      if (options.connectTimeout > 0) {
        timer = setTimeout(() => {
          fail(`no connection within ${options.connectTimeout} ms`);
          socket.close();
        }, options.connectTimeout);
      }
      socket.addEventListener("error", () => fail("connection failed"));
      socket.addEventListener("close", (event) => fail(`closed with code ${event.code}`));
      socket.addEventListener("open", () => {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        resolve(new Control(socket, page, options.callTimeout ?? 0));
      });
    });
  },
});

export default Varnok64;
