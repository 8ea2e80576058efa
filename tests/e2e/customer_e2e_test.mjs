// The customer end to end, on a real X display (Xvfb): scripts/demo runs the
// private pcscd with the virtual card, the demo bank and varnok64-host, whose
// Qt customer interface shows the real confirmation dialog on that display;
// headless Chromium runs the Ex transactions from the demo page. The test acts
// as the customer: it finds the dialog's window, takes the card out and puts
// it back through the virtual card's control socket, and clicks the dialog's
// buttons with xdotool (XTEST, the way a mouse does). Screenshots of the
// dialog go to <build>/e2e/.
//
// Usage: node customer_e2e_test.mjs <repository> <build folder>
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { mkdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { pathToFileURL } from "node:url";
import { promisify } from "node:util";
import {
  cardTac,
  launchBrowser,
  readCardProfile,
  transferData,
} from "../browser/browser_support.mjs";

const [repo, build] = process.argv.slice(2);
const { chromium } = await import(pathToFileURL(join(repo, "web/node_modules/playwright-core/index.mjs")).href);
const run = promisify(execFile);

const DIALOG_TITLE = "青嵐銀行_網路eATM";
const BUTTON_COLOUR = [254, 237, 226]; // the dialog's OK and Cancel buttons while enabled
const shots = join(build, "e2e");
mkdirSync(shots, { recursive: true });

let xvfb, display, demo, browser, page, hostPort, cardSocket, pcscSocket;
const started = [];

// --- Processes --------------------------------------------------------------

// Stops a child by its pid: SIGTERM, then SIGKILL if it has not ended within 20 s.
async function stopChild(child) {
  const ended = () => child.exitCode !== null || child.signalCode !== null;
  if (!child || ended()) return;
  child.kill("SIGTERM");
  try {
    await waitFor(`pid ${child.pid} to end`, 20000, ended);
  } catch {
    child.kill("SIGKILL");
  }
}

// If the test process is torn down without its after hook, no child outlives it.
process.on("exit", () => {
  for (const child of started) if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
});

// Xvfb picks a free display itself and writes its number to fd 3.
function startXvfb() {
  const child = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "pipe", "pipe"],
  });
  started.push(child);
  return new Promise((resolve, reject) => {
    let out = "";
    let err = "";
    child.stderr.on("data", (chunk) => (err += chunk));
    child.once("error", reject);
    child.once("exit", (code) => reject(new Error(`Xvfb ended with ${code}: ${err}`)));
    child.stdio[3].on("data", (chunk) => {
      out += chunk;
      const match = /^(\d+)\n/.exec(out);
      if (match) {
        child.removeAllListeners("exit");
        resolve({ child, display: `:${match[1]}` });
      }
    });
  });
}

function startDemo() {
  const env = { ...process.env, VARNOK64_BUILD_DIR: build, VARNOK64_DEMO_PORT: "0", VARNOK64_HOST_PORT: "0" };
  // The host must show its windows on our display, not offscreen.
  delete env.QT_QPA_PLATFORM;
  delete env.WAYLAND_DISPLAY;
  Object.assign(env, { DISPLAY: display, QT_QPA_PLATFORM: "xcb", LANG: "C.UTF-8" });
  const child = spawn(join(repo, "scripts/demo"), ["--no-setup"], { env, stdio: ["ignore", "pipe", "inherit"] });
  started.push(child);
  return new Promise((resolve, reject) => {
    let out = "";
    child.once("exit", (code) => reject(new Error(`scripts/demo ended with ${code}`)));
    child.stdout.on("data", (chunk) => {
      out += chunk;
      page ??= /demo: open (\S+) in a browser/.exec(out)?.[1];
      hostPort ??= /listening on ws:\/\/127\.0\.0\.1:(\d+)/.exec(out)?.[1];
      cardSocket ??= /card control: \S+ ctl (\S+) /.exec(out)?.[1];
      if (page && hostPort && cardSocket) {
        child.removeAllListeners("exit");
        pcscSocket = join(dirname(cardSocket), "run/pcscd.comm");
        resolve(child);
      }
    });
  });
}

// --- Waiting --------------------------------------------------------------------

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls until check() gives a value other than null/false, or the deadline passes.
async function waitFor(what, ms, check) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out after ${ms} ms waiting for ${what}`);
    await pause(100);
  }
}

// --- The card and the reader ----------------------------------------------------

async function card(command) {
  const { stdout } = await run(join(build, "bin/varnok64-cardsim"), ["ctl", cardSocket, command]);
  assert.match(stdout, /ok\n$/, `card ${command}: ${stdout}`);
  return stdout;
}

const nextSnum = async () => /next_snum (\d{8})/.exec(await card("status"))[1];

// "inserted" or "removed", as pcscd sees the first reader.
async function readerState() {
  const { stdout } = await run("pcsc_scan", ["-c", "-n"], {
    env: { ...process.env, PCSCLITE_CSOCK_NAME: pcscSocket },
    timeout: 10000,
  });
  const state = /Reader 0:[^\n]*\n(?:[^\n]*\n)*?\s*Card state: Card (inserted|removed)/.exec(stdout);
  return state?.[1] ?? null;
}

// --- The dialog's window ----------------------------------------------------------

const xdotool = async (...args) =>
  (await run("xdotool", args, { env: { ...process.env, DISPLAY: display, LANG: "C.UTF-8" } })).stdout;

// The confirmation dialog's window, once it is mapped; the page's log tells
// why when none comes.
async function findDialog(tab) {
  return waitFor("the confirmation dialog's window", 20000, async () => {
    let ids;
    try {
      ids = (await xdotool("search", "--onlyvisible", "--class", "varnok64-host")).split("\n").filter(Boolean);
    } catch {
      return null; // xdotool exits with 1 while nothing matches
    }
    for (const id of ids) {
      if ((await xdotool("getwindowname", id)).trim() === DIALOG_TITLE) return id;
    }
    return null;
  }).catch(async (error) => {
    throw new Error(`${error.message}; the page's log:\n${await tab.locator("#log").textContent()}`);
  });
}

async function dialogGone(id) {
  try {
    const visible = await xdotool("search", "--onlyvisible", "--class", "varnok64-host");
    return !visible.split("\n").includes(id);
  } catch {
    return true;
  }
}

// The window's pixels (ImageMagick's import, as binary PPM).
async function capture(id, file) {
  const env = { ...process.env, DISPLAY: display };
  if (file) await run("import", ["-window", id, file], { env });
  const { stdout } = await run("import", ["-window", id, "-depth", "8", "ppm:-"], {
    env,
    encoding: "buffer",
    maxBuffer: 64 << 20,
  });
  const header = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(stdout.subarray(0, 64).toString("latin1"));
  assert.ok(header, "import gives a binary PPM with one byte per colour");
  const [all, width, height] = header;
  return { width: Number(width), height: Number(height), pixels: stdout.subarray(all.length) };
}

// The OK (left) and Cancel (right) buttons: the areas of the buttons' colour.
// OK has it only while it is enabled.
function findButtons(image) {
  const boxes = { ok: null, cancel: null };
  const { width, height, pixels } = image;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 3;
      if (pixels[i] !== BUTTON_COLOUR[0] || pixels[i + 1] !== BUTTON_COLOUR[1] || pixels[i + 2] !== BUTTON_COLOUR[2]) {
        continue;
      }
      const side = x < width / 2 ? "ok" : "cancel";
      const box = (boxes[side] ??= { x0: x, y0: y, x1: x, y1: y, count: 0 });
      box.x0 = Math.min(box.x0, x);
      box.x1 = Math.max(box.x1, x);
      box.y0 = Math.min(box.y0, y);
      box.y1 = Math.max(box.y1, y);
      box.count++;
    }
  }
  // A button is a filled rectangle, not a few stray pixels.
  for (const side of ["ok", "cancel"]) if (boxes[side] && boxes[side].count < 100) boxes[side] = null;
  return boxes;
}

// Moves the pointer to the button's middle and clicks (XTEST).
async function click(id, box) {
  const geometry = await xdotool("getwindowgeometry", "--shell", id);
  const x = Number(/^X=(-?\d+)$/m.exec(geometry)[1]) + Math.round((box.x0 + box.x1) / 2);
  const y = Number(/^Y=(-?\d+)$/m.exec(geometry)[1]) + Math.round((box.y0 + box.y1) / 2);
  await xdotool("mousemove", "--sync", String(x), String(y), "click", "1");
}

// --- The page -----------------------------------------------------------------

async function openPage() {
  const tab = await browser.newPage();
  await tab.goto(`${page}?port=${hostPort}`);
  await tab.click("#readers");
  await tab.locator("#log").filter({ hasText: "reader(s)" }).waitFor();
  return tab;
}

async function startEx(tab, kind) {
  await tab.selectOption("#kind", kind);
  await tab.fill("#pin", "123456");
  await tab.click("#ex");
}

const cell = async (tab, id) => (await tab.locator(`#r-${id}`).textContent()).trim();

before(async () => {
  ({ child: xvfb, display } = await startXvfb());
  demo = await startDemo();
  browser = await launchBrowser(chromium);
  await waitFor("the card in the reader", 10000, async () => (await readerState()) === "inserted");
});

after(async () => {
  await browser?.close();
  await stopChild(demo);
  await stopChild(xvfb);
});

test("every Ex form's confirmation message passes the dialog's checks; Cancel ends it with 0x5114", async () => {
  const tab = await openPage();
  const methods = { inquiry: "AccountInquiryEx", payment: "AccountPaymentEx", payTax: "AccountPayTaxEx", withdraw: "AccountWithdrawEx" };
  for (const [kind, method] of Object.entries(methods)) {
    const snum = await nextSnum();
    await startEx(tab, kind);
    // A message that failed a check would end the call before any window shows.
    const id = await findDialog(tab);
    const image = await waitFor(`${kind}: the dialog drawn`, 10000, async () => {
      const shot = await capture(id);
      return findButtons(shot).cancel ? shot : null;
    });
    await capture(id, join(shots, `confirm-${kind}.png`));
    const buttons = findButtons(image);
    assert.equal(buttons.ok, null, `${kind}: OK stays disabled until the card was taken out and put back`);
    await click(id, buttons.cancel);
    await tab.locator("#log").filter({ hasText: `${method} 0x` }).waitFor({ timeout: 10000 });
    assert.match(await cell(tab, "code"), new RegExp(`^${method}: 0x5114 `));
    await waitFor(`${kind}: the dialog closed`, 5000, () => dialogGone(id));
    assert.equal(await nextSnum(), snum, `${kind}: nothing reached the card`);
  }
  await tab.close();
});

test("AccountTransferEx: card out and back in, OK on the real dialog, the card's SNUM and TAC on the page", async () => {
  const profile = readCardProfile(readFileSync(join(repo, "sim/profiles/demo.card"), "utf8"));
  const tab = await openPage();
  const snumBefore = await nextSnum();
  await tab.fill("#amount", "56789.01");
  await startEx(tab, "transfer");
  const id = await findDialog(tab);
  await waitFor("the dialog drawn", 10000, async () => findButtons(await capture(id)).cancel);
  await capture(id, join(shots, "confirm-transfer-phase1.png"));

  // The customer takes the card out and puts it back; the dialog watches the
  // reader every 250 ms. Should a probe miss the short absence, do it again.
  let ok = null;
  await waitFor("OK enabled after the card went out and came back", 45000, async () => {
    await card("remove");
    await waitFor("the reader empty", 5000, async () => (await readerState()) === "removed");
    await card("insert");
    await waitFor("the card back in the reader", 5000, async () => (await readerState()) === "inserted");
    ok = await waitFor("OK enabled", 3000, async () => findButtons(await capture(id)).ok).catch(() => null);
    return ok;
  });
  await capture(id, join(shots, "confirm-transfer-phase2.png"));
  await click(id, ok);

  await tab.locator("#log").filter({ hasText: "AccountTransferEx 0x" }).waitFor({ timeout: 20000 });
  assert.equal(await cell(tab, "code"), "AccountTransferEx: 0x0000 done");
  await waitFor("the dialog closed", 5000, () => dialogGone(id));

  const snum = await cell(tab, "snum");
  const timestamp = await cell(tab, "datetime");
  assert.equal(snum, snumBefore, "the SNUM the card used");
  assert.equal(Number(await nextSnum()), Number(snumBefore) + 1, "the card's SNUM advanced");
  const args = {
    pcode: "2521",
    fdid: "FDID0001",
    chk: "CHK00001",
    money: "00000005678901",
    importAccount: "0040000123456789",
    account: "8120001234567890",
  };
  assert.equal(await cell(tab, "tac"), cardTac(profile, snum, transferData(args, timestamp)));
  assert.equal(await cell(tab, "account"), args.account);
  assert.equal(await cell(tab, "issuer"), "812");
  await tab.close();
});
