// The five account transactions of the sample Web ATM page: their arguments
// and the tagged message that the confirmation dialog shows for the Ex forms.
//
// The confirmation dialog reads <Tag1>...</Tag19> items from pShowMsg and,
// before it lets the customer go on, checks that what it shows is what goes
// to the card. A message that fails a check ends the call at once:
//   0x5115  the account (pAccount) is not in its tag
//   0x5116  the amount (pMoney) or the transfer-in account (pImprtAccnt) is not in its tag
//
// Where each kind must put them (the other tags are free text):
//   transfer  account in Tag7, transfer-in account in Tag11, amount in Tag13
//   payment   account in Tag11, amount in Tag13
//   payTax    account in Tag7, amount in Tag9
//   withdraw  account in Tag7, amount in Tag13 (not checked for an amount of 0)
//   inquiry   nothing is checked
// An amount tag must show the amount without thousands separators, as
// 1234.00, 1234.0 or (for whole amounts) 1234; the dialog adds the commas.
// Tag1 is the heading, Tag2 and Tag3 notes, and the even tags from Tag4 on
// the row labels with the values in the odd tag after them.

const TAG_PATTERN = /[<>]/;

// "1234.5" -> "00000000123450": pMoney is 14 digits, the last two hundredths.
export function toMoney14(text) {
  const match = /^(\d{1,12})(?:\.(\d{1,2}))?$/.exec(String(text).trim());
  if (!match) throw new Error("the amount must be a number with at most 12 digits and 2 decimals");
  const cents = (match[2] ?? "").padEnd(2, "0");
  return (match[1] + cents).padStart(14, "0");
}

// "00000000123450" -> "1234.50", the way the confirmation dialog expects an amount.
export function amountText(money14) {
  const whole = money14.slice(0, 12).replace(/^0+(?=\d)/, "");
  return `${whole}.${money14.slice(12)}`;
}

// One tagged message from [tag number, text] pairs. Texts cannot hold '<' or
// '>': a stray tag would change what the customer is shown.
export function tagMessage(items) {
  return items
    .map(([n, text]) => {
      const value = String(text ?? "");
      if (TAG_PATTERN.test(value)) throw new Error(`Tag${n} must not hold '<' or '>'`);
      return `<Tag${n}>${value}</Tag${n}>`;
    })
    .join("");
}

// Each kind: the fields it needs, the plain method, the Ex method, the
// arguments in the methods' order (the Ex methods add pReaderName,
// pPassword, pShowMsg), and its confirmation message.
// t: { pcode, fdid, chk, money (14 digits), account, importAccount,
//      paymentType, cancelNo, bank, payee, note }
export const KINDS = Object.freeze({
  transfer: {
    label: "轉帳 Transfer",
    fields: ["money", "importAccount"],
    plain: "AccountTransfer",
    ex: "AccountTransferEx",
    args: (t) => [t.pcode, t.fdid, t.chk, t.money, t.importAccount, t.account],
    message: (t) =>
      tagMessage([
        [1, "轉帳：確認交易資料"],
        [2, "※請核對轉帳資料，並依畫面指示進行操作。"],
        [4, "轉出銀行"],
        [5, t.bank],
        [6, "轉出帳號"],
        [7, t.account],
        [8, "轉入銀行"],
        [9, t.importAccount.slice(0, 3)],
        [10, "轉入帳號"],
        [11, t.importAccount],
        [12, "轉帳金額"],
        [13, `新臺幣 ${amountText(t.money)} 元`],
        [16, "附　　言"],
        [17, t.note],
      ]),
  },
  payment: {
    label: "繳費 Payment",
    fields: ["money", "paymentType", "cancelNo"],
    plain: "AccountPayment",
    ex: "AccountPaymentEx",
    args: (t) => [t.pcode, t.fdid, t.chk, t.money, t.paymentType, t.cancelNo, t.account],
    message: (t) =>
      tagMessage([
        [1, "繳費：確認交易資料"],
        [2, "※請核對繳費資料，並依畫面指示進行操作。"],
        [4, "委託單位"],
        [5, t.payee],
        [6, "銷帳編號"],
        [7, t.cancelNo],
        [8, "轉出銀行"],
        [9, t.bank],
        [10, "轉出帳號"],
        [11, t.account],
        [12, "繳費金額"],
        [13, `新臺幣 ${amountText(t.money)} 元`],
        [14, "繳費類別"],
        [15, t.paymentType],
        [16, "附　　言"],
        [17, t.note],
      ]),
  },
  payTax: {
    label: "繳稅 Tax payment",
    fields: ["money"],
    plain: "AccountPayTax",
    ex: "AccountPayTaxEx",
    args: (t) => [t.pcode, t.fdid, t.chk, t.money, t.account],
    message: (t) =>
      tagMessage([
        [1, "繳稅：確認交易資料"],
        [2, "※請核對繳稅資料，並依畫面指示進行操作。"],
        [4, "轉出銀行"],
        [5, t.bank],
        [6, "轉出帳號"],
        [7, t.account],
        [8, "繳稅金額"],
        [9, `新臺幣 ${amountText(t.money)} 元`],
        [10, "稅　　別"],
        [11, t.payee],
        [14, "附　　言"],
        [15, t.note],
      ]),
  },
  withdraw: {
    label: "提款 Withdrawal",
    fields: ["money"],
    plain: "AccountWithdraw",
    ex: "AccountWithdrawEx",
    args: (t) => [t.pcode, t.fdid, t.chk, t.money, t.account],
    message: (t) =>
      tagMessage([
        [1, "提款：確認交易資料"],
        [2, "※請核對提款資料，並依畫面指示進行操作。"],
        [4, "轉出銀行"],
        [5, t.bank],
        [6, "提款帳號"],
        [7, t.account],
        [12, "提款金額"],
        [13, `新臺幣 ${amountText(t.money)} 元`],
      ]),
  },
  inquiry: {
    label: "查詢 Inquiry",
    fields: [],
    plain: "AccountInquiry",
    ex: "AccountInquiryEx",
    args: (t) => [t.pcode, t.chk, t.account],
    message: (t) =>
      tagMessage([
        [1, "查詢：確認交易資料"],
        [2, "※請核對查詢資料，並依畫面指示進行操作。"],
        [4, "銀　　行"],
        [5, t.bank],
        [6, "查詢帳號"],
        [7, t.account],
      ]),
  },
});

// What the control's codes mean to the page (the codes a transaction returns).
const CODES = new Map([
  [0, "done"],
  [1, "the PIN could not be verified"],
  [0x1003, "no reader name"],
  [0x1102, "the page address is not available"],
  [0x1103, "this page is not allowed to use the card"],
  [0x2001, "bad argument (length, flag or character)"],
  [0x2002, "an argument has the wrong length"],
  [0x2003, "an argument is missing"],
  [0x5001, "the card's financial application cannot be selected"],
  [0x5004, "the PIN is blocked (6608)"],
  [0x5005, "wrong PIN (6620)"],
  [0x5006, "the card refused the transaction (6610)"],
  [0x5114, "cancelled by the customer or timed out"],
  [0x5115, "the account is not in the confirmation message"],
  [0x5116, "the amount or transfer-in account is not in the confirmation message"],
]);

export function describeCode(rc) {
  const hex = `0x${(rc >>> 0).toString(16).toUpperCase().padStart(4, "0")}`;
  const pcsc = ((rc >>> 0) & 0xffffff00) === 0x80100000;
  return `${hex} ${CODES.get(rc) ?? (pcsc ? "smart-card service error" : "failed")}`;
}
