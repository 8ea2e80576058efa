// The sample Web ATM page: reader and card through the control, the session
// exchange with the demo bank, a message enciphered under the session key,
// and the account transactions, plain (on the connected card, after
// VerifyPIN) and Ex (by reader name, confirmed by the customer in the
// control's own dialog). transactions.js holds the transactions' arguments
// and the confirmation messages.
import { Varnok64 } from "/varnok64.js";
import { KINDS, describeCode, toMoney14 } from "/demo/transactions.js";

const $ = (id) => document.getElementById(id);
const log = (text) => {
  $("log").textContent += text + "\n";
};
let ctrl = null;
let session = null;

async function post(path, body) {
  const res = await fetch(path, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(body) });
  const json = await res.json();
  if (!res.ok) throw new Error(json.error ?? res.statusText);
  return json;
}

const toHex = (text) => [...new TextEncoder().encode(text)].map((b) => b.toString(16).padStart(2, "0")).join("").toUpperCase();
const fromHex = (hex) => new TextDecoder().decode(new Uint8Array(hex.match(/../g)?.map((h) => parseInt(h, 16)) ?? []));

async function needCtrl() {
  if (!ctrl) {
    // ?port=N reaches a host on another port than the default.
    const port = new URLSearchParams(location.search).get("port");
    ctrl = await Varnok64.connect(port ? { port: Number(port) } : {});
    ctrl.closed.then((e) => {
      log(`connection ended: ${e.message}`);
      ctrl = null;
    });
    log(`connected: ${await ctrl.GetAPIVersion()}`);
  }
  return ctrl;
}

const actions = {
  async connect() {
    await needCtrl();
  },
  async readers() {
    const c = await needCtrl();
    const rc = await c.ListReaders();
    const count = await c.GetReaderNumber();
    log(`ListReaders ${rc}, ${count} reader(s)`);
    $("reader").replaceChildren();
    for (let i = 0; i < count; i++) {
      const name = await c.GetReaderName(i);
      $("reader").append(new Option(name, name));
    }
  },
  async card() {
    const c = await needCtrl();
    const rc = await c.ConnectCard($("reader").value || null);
    log(`ConnectCard ${rc}${rc === 0 ? ", ATR " + (await c.GetCardStatus()) : ""}`);
  },
  async read() {
    const c = await needCtrl();
    log(`issuer ${await c.GetIssuerBank()}, remark ${await c.GetICCRemark()}, serial ${await c.ReadCardSN()}`);
    const rc = await c.ListEF1001Accounts();
    const total = await c.GetEF1001TotalAccounts();
    log(`ListEF1001Accounts ${rc}, ${total} account(s)`);
    $("accounts").replaceChildren();
    for (let i = 0; i < total; i++) {
      const account = await c.GetEF1001Account(i);
      log(`  ${account}`);
      $("accounts").append(new Option(account));
    }
  },
  async session() {
    const c = await needCtrl();
    const rn1 = await post("/api/session/rn1", {});
    const rc = await c.VerifyRN1andGenerateRN2(rn1.rn1Len, rn1.rn1, rn1.sigLen, rn1.sig);
    if (rc !== 0) return log(`VerifyRN1andGenerateRN2 ${rc}`);
    const key = await post("/api/session/rn2", {
      session: rn1.session,
      encryptRN2: await c.GetEncryptRN2(),
      encryptHashRN2: await c.GetEncryptHashRN2(),
      digest: await c.GetSessionKeyHash(),
    });
    const check = await c.VerifySessionKeyHash(key.encSessionKey, key.sessionKeyHash);
    session = { id: rn1.session, ...key };
    log(`session established (VerifySessionKeyHash ${check})`);
  },
  async send() {
    if (!session) return log("establish a session first");
    const c = await needCtrl();
    const hex = toHex($("message").value);
    const rc = await c.DESEncipher(session.sessionKeyHash, session.encSessionKey, hex.length / 2, hex);
    if (rc !== 0) return log(`DESEncipher ${rc}`);
    const answer = await post("/api/session/message", { session: session.id, cipher: await c.GetRespData() });
    log(`the bank deciphered: ${fromHex(answer.clear)}`);
    const rc2 = await c.DESDecipher(session.sessionKeyHash, session.encSessionKey, answer.replyLen, answer.reply);
    log(`the bank's reply: ${rc2 === 0 ? fromHex(await c.GetRespData()) : "DESDecipher " + rc2}`);
  },
  // ConnectCard and VerifyPIN, then the plain method on the connected card.
  async plain() {
    const { kind, t } = transactionData();
    const pin = takePin();
    const c = await needCtrl();
    let rc = await c.ConnectCard($("reader").value || null);
    if (rc !== 0) return showResult(c, "ConnectCard", rc);
    rc = await c.VerifyPIN(pin);
    if (rc !== 0) return showResult(c, "VerifyPIN", rc);
    await showResult(c, kind.plain, await c[kind.plain](...kind.args(t)));
  },
  // The Ex method opens the reader by name and shows the confirmation dialog
  // on the customer's desktop; the call returns when the customer is done
  // (at most about a minute).
  async ex() {
    const { kind, t } = transactionData();
    const pin = takePin();
    const reader = $("reader").value;
    if (!reader) return log("list the readers first");
    const c = await needCtrl();
    log(`${kind.ex}: confirm on the dialog, take the card out and put it back, then press 確定`);
    await showResult(c, kind.ex, await c[kind.ex](...kind.args(t), reader, pin, kind.message(t)));
  },
  async disconnect() {
    if (!ctrl) return;
    await ctrl.DisconnectCard();
    await ctrl.DisconnectReader();
    await ctrl.close();
  },
};

// The page's own data for a transaction: in a real Web ATM page the codes
// (PCode, Fdid, check code) come from the bank's server.
function transactionData() {
  const kind = KINDS[$("kind").value];
  const value = (id) => $(id).value.trim();
  const t = {
    pcode: value("pcode"),
    fdid: value("fdid"),
    chk: value("chk"),
    account: value("account"),
    importAccount: value("importAccount"),
    paymentType: value("paymentType"),
    cancelNo: value("cancelNo"),
    note: value("note"),
    money: kind.fields.includes("money") ? toMoney14(value("amount")) : null,
    bank: "青嵐銀行",
    payee: $("kind").value === "payTax" ? "綜合所得稅" : "青嵐電信",
  };
  return { kind, t };
}

// The PIN leaves the page's form as soon as it is read, and is never logged.
function takePin() {
  const pin = $("pin").value;
  $("pin").value = "";
  return pin;
}

const RESULTS = [
  ["r-snum", "GetRespSNUM"],
  ["r-tac", "GetRespTAC"],
  ["r-datetime", "GetRespDateTime"],
  ["r-issuer", "GetTransactionIssuer"],
  ["r-remark", "GetTransactionRemark"],
  ["r-account", "GetTransactionAccount"],
];

// The result fields hold the last successful transaction's values: read them
// only after a 0.
async function showResult(c, method, rc) {
  $("r-code").textContent = `${method}: ${describeCode(rc)}`;
  for (const [id, getter] of RESULTS) $(id).textContent = rc === 0 ? ((await c[getter]()) ?? "") : "";
  log(`${method} ${describeCode(rc)}` + (rc === 0 ? `, SNUM ${$("r-snum").textContent}, TAC ${$("r-tac").textContent}` : ""));
}

function showFields() {
  const kind = KINDS[$("kind").value];
  for (const label of document.querySelectorAll("label[data-field]")) {
    label.hidden = !kind.fields.includes(label.dataset.field);
  }
}

for (const [name, kind] of Object.entries(KINDS)) $("kind").append(new Option(kind.label, name));
$("kind").addEventListener("change", showFields);
showFields();

for (const [id, action] of Object.entries(actions)) {
  $(id).addEventListener("click", async () => {
    // One call at a time from each button: an Ex call waits for the customer.
    $(id).disabled = true;
    try {
      await action();
    } catch (e) {
      log(`${id}: ${e.code ? e.code + ": " : ""}${e.message}`);
    } finally {
      $(id).disabled = false;
    }
  });
}
