// Pages in headless Chromium call the control through varnok64.js and the
// host service: calls from an allowed page, a page of a foreign origin
// refused at the handshake, a forged page address answered with 4354,
// malformed messages answered while the connection stays usable, two pages
// at once, and a host that goes away.
//
// Usage: node host_browser_test.mjs <varnok64-host> <varnok64-keytool> <web folder>
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { servePages, startHost, launchBrowser } from "./browser_support.mjs";

const [hostBinary, keytool, web] = process.argv.slice(2);
const { chromium } = await import(pathToFileURL(join(web, "node_modules/playwright-core/index.mjs")).href);

let work, allowed, foreign, host, browser;

before(async () => {
  work = mkdtempSync(join(tmpdir(), "varnok64-browser-"));
  allowed = await servePages(web);
  foreign = await servePages(web);
  // Key material whose allow list names only the allowed server's pages.
  for (const name of ["client", "server"]) {
    execFileSync("openssl", ["genrsa", "-out", join(work, `${name}.pem`), "1024"], { stdio: "ignore" });
  }
  execFileSync("openssl", ["rsa", "-in", join(work, "server.pem"), "-RSAPublicKey_out", "-out", join(work, "server-public.pem")], {
    stdio: "ignore",
  });
  execFileSync(keytool, [
    "create", "--out", join(work, "keys.bin"),
    "--client-key", join(work, "client.pem"), "--server-key", join(work, "server-public.pem"),
    "--allow", `${allowed.origin}/`,
  ], { stdio: "ignore" });
  host = await startHost(hostBinary, { VARNOK64_KEY_MATERIAL: join(work, "keys.bin") });
  browser = await launchBrowser(chromium, work);
});

after(async () => {
  await browser?.close();
  host?.stop();
  allowed?.close();
  foreign?.close();
  rmSync(work, { recursive: true, force: true });
});

// Runs fn(port) in a fresh page of the given server, with the library imported as V.
async function inPage(server, fn, arg, port = host.port) {
  const page = await browser.newPage();
  try {
    await page.goto(`${server.origin}/test.html`);
    return await page.evaluate(
      async ([source, port, arg]) => {
        const V = await import("/varnok64.js");
        return await eval(source)(V, port, arg);
      },
      [fn.toString(), port, arg],
    );
  } finally {
    await page.close();
  }
}

test("an allowed page calls the control's methods", async () => {
  const results = await inPage(allowed, async (V, port) => {
    const ctrl = await V.Varnok64.connect({ port });
    const out = {
      version: await ctrl.GetAPIVersion(),
      connectReader: await ctrl.ConnectReader(),
      hex: await ctrl.ConvertIntToHex(2, "AB"),
      nullArg: await ctrl.ConvertIntToHex(2, null),
      locale: await ctrl.GetLocaleType(),
    };
    try {
      await ctrl.GetReaderName("0");
    } catch (e) {
      out.wrongType = e.code;
    }
    await ctrl.close();
    return out;
  });
  assert.deepEqual(results, {
    version: "Version 1.0.1.3 ",
    connectReader: 0,
    hex: "4142",
    nullArg: null,
    locale: 1,
    wrongType: "wrong-arguments",
  });
});

test("a page of a foreign origin is refused at the handshake", async () => {
  const code = await inPage(foreign, async (V, port) => {
    try {
      await V.Varnok64.connect({ port });
      return "connected";
    } catch (e) {
      return e.code;
    }
  });
  assert.equal(code, "unreachable");
});

test("a forged page address gets 4354", async () => {
  const codes = await inPage(allowed, async (V, port) => {
    const forged = await V.Varnok64.connect({ port, page: "https://bank.example/atm/" });
    const missing = await V.Varnok64.connect({ port, page: null });
    const own = await V.Varnok64.connect({ port });
    return [await forged.ConnectReader(), await missing.ConnectReader(), await own.ConnectReader()];
  });
  assert.deepEqual(codes, [4354, 4354, 0]);
});

test("malformed messages are answered and the connection stays usable", async () => {
  const answers = await inPage(allowed, async (V, port) => {
    const ws = new WebSocket(`ws://127.0.0.1:${port}`);
    await new Promise((resolve, reject) => {
      ws.onopen = resolve;
      ws.onerror = reject;
    });
    const queue = [];
    ws.onmessage = (event) => queue.push(JSON.parse(event.data));
    const next = async () => {
      while (queue.length === 0) await new Promise((r) => setTimeout(r, 5));
      return queue.shift();
    };
    const out = [];
    for (const message of [
      "{",
      JSON.stringify({ id: 1, method: "GetReaderName", args: ["x"] }),
      JSON.stringify({ id: 2, method: "Nope", args: [] }),
      JSON.stringify({ id: 3, method: "ConvertIntToHex", args: [1, "x".repeat(2 * 1024 * 1024)] }),
      JSON.stringify({ id: 4, method: "ConvertIntToHex", args: [1, "a"], page: location.href }),
    ]) {
      ws.send(message);
      const answer = await next();
      out.push(answer.error ? answer.error.code : answer.result);
    }
    ws.close();
    return out;
  });
  assert.deepEqual(answers, ["malformed", "wrong-arguments", "unknown-method", "too-large", "61"]);
});

test("two pages at once have their own controls", async () => {
  const [a, b] = await Promise.all([browser.newPage(), browser.newPage()]);
  for (const p of [a, b]) await p.goto(`${allowed.origin}/test.html`);
  const run = (page, key) =>
    page.evaluate(
      async ([port, key]) => {
        const { Varnok64 } = await import("/varnok64.js");
        const ctrl = await Varnok64.connect({ port });
        const results = [];
        for (let i = 0; i < 50; i++) results.push(ctrl.ConvertIntToHex(1, key));
        const des = key === "a" ? await ctrl.DES(0, 8, "0123456789ABCDEF", "0000000000000000") : null;
        return { hex: [...new Set(await Promise.all(results))], des, resp: await ctrl.GetRespData() };
      },
      [host.port, key],
    );
  const [ra, rb] = await Promise.all([run(a, "a"), run(b, "b")]);
  assert.deepEqual(ra.hex, ["61"]);
  assert.deepEqual(rb.hex, ["62"]);
  assert.equal(ra.des, 0);
  assert.equal(ra.resp, "D5D44FF720683D0D");
  assert.equal(rb.resp, "");
  await Promise.all([a.close(), b.close()]);
});

test("a host that goes away ends the page's calls with clear errors", async () => {
  const own = await startHost(hostBinary, { VARNOK64_KEY_MATERIAL: join(work, "keys.bin") });
  const page = await browser.newPage();
  await page.goto(`${allowed.origin}/test.html`);
  await page.evaluate(async (port) => {
    const { Varnok64 } = await import("/varnok64.js");
    window.ctrl = await Varnok64.connect({ port });
  }, own.port);
  own.stop();
  const result = await page.evaluate(async (port) => {
    const { Varnok64 } = await import("/varnok64.js");
    const closed = await window.ctrl.closed;
    let later;
    try {
      await window.ctrl.GetAPIVersion();
    } catch (e) {
      later = e.code;
    }
    let reconnect;
    try {
      await Varnok64.connect({ port });
    } catch (e) {
      reconnect = e.code;
    }
    return { closed: closed.code, later, reconnect };
  }, own.port);
  assert.deepEqual(result, { closed: "closed", later: "closed", reconnect: "unreachable" });
  await page.close();
});

test("with a desktop session a page's calls reach the customer interface", async () => {
  // AccountInquirySnd needs the customer interface before it goes to the card:
  // without one it ends with 0x1004; here no card answers, so 0x5001.
  const own = await startHost(hostBinary, { VARNOK64_KEY_MATERIAL: join(work, "keys.bin"), QT_QPA_PLATFORM: "offscreen" });
  try {
    const rc = await inPage(
      allowed,
      async (V, port) => {
        const ctrl = await V.Varnok64.connect({ port });
        return await ctrl.AccountInquirySnd("2521", "CHK00001", "8120001234567890", null);
      },
      null,
      own.port,
    );
    assert.equal(rc, 0x5001);
  } finally {
    own.stop();
  }
});
