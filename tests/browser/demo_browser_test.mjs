// The demo end to end: scripts/demo starts the private pcscd with the virtual
// reader and the demo card, the demo bank and the host; the sample Web ATM
// page in Chromium lists the reader, reads the card and runs the session
// exchange with the bank, then sends a message enciphered under the session key.
//
// Usage: node demo_browser_test.mjs <repository> <build folder>
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { launchBrowser } from "./browser_support.mjs";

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
