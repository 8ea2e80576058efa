// The sample Web ATM page: reader and card through the control, the session
// exchange with the demo bank, and a message enciphered under the session key.
import { Varnok64 } from "/varnok64.js";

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
    for (let i = 0; i < total; i++) log(`  ${await c.GetEF1001Account(i)}`);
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
  async disconnect() {
    if (!ctrl) return;
    await ctrl.DisconnectCard();
    await ctrl.DisconnectReader();
    await ctrl.close();
  },
};

for (const [id, action] of Object.entries(actions)) {
  $(id).addEventListener("click", async () => {
    try {
      await action();
    } catch (e) {
      log(`${id}: ${e.code ? e.code + ": " : ""}${e.message}`);
    }
  });
}
