// The demo end to end: scripts/demo starts the private pcscd with the virtual
// reader and the demo card, the demo bank and the host; the sample Web ATM
// page in Chromium lists the reader, reads the card and runs the session
// exchange with the bank, then sends a message enciphered under the session key;
// then it runs plain transactions on the connected card after VerifyPIN and
// checks SNUM and TAC against what the virtual card computes.
//
// Usage: node demo_browser_test.mjs <repository> <build folder>
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { cardTac, launchBrowser, paymentData, readCardProfile, transferData } from "./browser_support.mjs";

const [repo, build] = process.argv.slice(2);
const { chromium } = await import(pathToFileURL(join(repo, "web/node_modules/playwright-core/index.mjs")).href);

let demo, page, hostPort, browser;

before(async () => {
  demo = spawn(join(repo, "scripts/demo"), ["--no-setup"], {
    env: { ...process.env, VARNOK64_BUILD_DIR: build, VARNOK64_DEMO_PORT: "0", VARNOK64_HOST_PORT: "0" },
    stdio: ["ignore", "pipe", "inherit"],
  });
  await new Promise((resolve, reject) => {
    let out = "";
    demo.once("exit", (code) => reject(new Error(`scripts/demo ended with ${code}`)));
    demo.stdout.on("data", (chunk) => {
      out += chunk;
      page ??= /demo: open (\S+) in a browser/.exec(out)?.[1];
      hostPort ??= /listening on ws:\/\/127\.0\.0\.1:(\d+)/.exec(out)?.[1];
      if (page && hostPort) resolve();
    });
  });
  browser = await launchBrowser(chromium);
});

after(async () => {
  await browser?.close();
  if (demo && demo.exitCode === null) {
    const ended = new Promise((resolve) => demo.once("exit", resolve));
    demo.kill("SIGTERM");
    await ended;
  }
});

test("the sample page reads the card and talks to the bank under a session key", async () => {
  const tab = await browser.newPage();
  await tab.goto(`${page}?port=${hostPort}`);
  const log = tab.locator("#log");
  const step = async (id, text) => {
    await tab.click(`#${id}`);
    await log.filter({ hasText: text }).waitFor();
  };
  await step("connect", "connected: Version 1.0.1.3");
  await step("readers", "reader(s)");
  await step("card", "ConnectCard");
  await step("read", "account(s)");
  await step("session", "session");
  await step("send", "the bank's reply");
  const text = await log.textContent();
  // What sim/profiles/demo.card holds.
  assert.match(text, /ListReaders 0, [12] reader\(s\)/);
  assert.match(text, /ConnectCard 0, ATR 3B8880015641524E4F4B363404/);
  assert.match(text, /issuer 8120001A, remark 2026\w+, serial 9123456789ABCDEF/);
  assert.match(text, /ListEF1001Accounts 0, 3 account\(s\)\n {2}8120001234567890\n {2}8120009876543210\n {2}8120005555000011/);
  assert.match(text, /session established \(VerifySessionKeyHash 0\)/);
  assert.match(text, /the bank deciphered: Hello, bank/);
  assert.match(text, /the bank's reply: The bank read 11 bytes\./);
  await tab.close();
});

test("plain transactions after VerifyPIN give the card's SNUM and TAC", async () => {
  const profile = readCardProfile(readFileSync(join(repo, "sim/profiles/demo.card"), "utf8"));
  const tab = await browser.newPage();
  await tab.goto(`${page}?port=${hostPort}`);
  const log = tab.locator("#log");
  await tab.click("#readers");
  await log.filter({ hasText: "reader(s)" }).waitFor();
  const cell = async (id) => (await tab.locator(`#r-${id}`).textContent()).trim();

  // The page's default arguments (web/demo/index.html) with an amount of its own.
  const args = {
    pcode: "2521",
    fdid: "FDID0001",
    chk: "CHK00001",
    account: "8120001234567890",
    importAccount: "0040000123456789",
    paymentType: "00001",
    cancelNo: "0000000000012345",
  };
  const cases = [
    { kind: "transfer", method: "AccountTransfer", amount: "1234.5", money: "00000000123450", data: transferData },
    { kind: "payment", method: "AccountPayment", amount: "7", money: "00000000000700", data: paymentData },
  ];
  let previous = null;
  for (const c of cases) {
    await tab.selectOption("#kind", c.kind);
    await tab.fill("#amount", c.amount);
    await tab.fill("#pin", "123456");
    await tab.click("#plain");
    await log.filter({ hasText: new RegExp(`${c.method} 0x`) }).waitFor();
    assert.equal(await cell("code"), `${c.method}: 0x0000 done`);
    assert.equal(await tab.inputValue("#pin"), "", "the PIN does not stay in the form");
    const snum = await cell("snum");
    const timestamp = await cell("datetime");
    assert.match(snum, /^\d{8}$/);
    assert.match(timestamp, /^20\d{12}$/);
    if (previous !== null) assert.equal(Number(snum), Number(previous) + 1, "SNUM counts up");
    previous = snum;
    assert.equal(await cell("tac"), cardTac(profile, snum, c.data({ ...args, money: c.money }, timestamp)));
    assert.equal(await cell("issuer"), "812");
    assert.equal(await cell("account"), args.account);
  }

  // A wrong PIN stops before the transaction and clears the shown results.
  await tab.selectOption("#kind", "withdraw");
  await tab.fill("#pin", "654321");
  await tab.click("#plain");
  await log.filter({ hasText: "VerifyPIN 0x" }).waitFor();
  assert.match(await cell("code"), /^VerifyPIN: 0x5005 /);
  assert.equal(await cell("snum"), "");
  assert.doesNotMatch(await log.textContent(), /654321|123456/, "no PIN in the page's log");
  await tab.close();
});
