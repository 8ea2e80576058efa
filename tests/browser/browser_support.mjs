// What the browser tests share: a small page server, the host service and
// headless Chromium.
import { createServer } from "node:http";
import { createCipheriv } from "node:crypto";
import { spawn } from "node:child_process";
import { readFile } from "node:fs/promises";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, normalize, sep } from "node:path";

const TYPES = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css" };
const TEST_PAGE = '<!doctype html><meta charset="utf-8"><title>Varnok64 test page</title><p>test page</p>';

// Serves the web folder (and a blank test page) on 127.0.0.1 at a free port.
export function servePages(root) {
  const server = createServer(async (req, res) => {
    const path = new URL(req.url, "http://x").pathname;
    if (path === "/test.html") {
      res.writeHead(200, { "content-type": TYPES[".html"] }).end(TEST_PAGE);
      return;
    }
    const file = normalize(join(root, path));
    if (!file.startsWith(root + sep) || file.includes(`${sep}node_modules${sep}`)) {
      res.writeHead(404).end();
      return;
    }
    try {
      const body = await readFile(file);
      const type = TYPES[file.slice(file.lastIndexOf("."))] ?? "application/octet-stream";
      res.writeHead(200, { "content-type": type }).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      resolve({ origin: `http://127.0.0.1:${port}`, port, close: () => server.close() });
    });
  });
}

// Starts varnok64-host on a free port; resolves when it listens.
export function startHost(binary, env = {}) {
  const child = spawn(binary, ["--port", "0"], { env: { ...process.env, ...env }, stdio: ["ignore", "pipe", "inherit"] });
  return new Promise((resolve, reject) => {
    let out = "";
    child.once("exit", (code) => reject(new Error(`varnok64-host ended with ${code} before listening`)));
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const match = /listening on ws:\/\/127\.0\.0\.1:(\d+)/.exec(out);
      if (match) {
        child.removeAllListeners("exit");
        resolve({ port: Number(match[1]), stop: () => child.kill("SIGTERM"), child });
      }
    });
  });
}

// Headless Debian Chromium with a fresh profile.
export async function launchBrowser(chromium, work) {
  const profile = mkdtempSync(join(work ?? tmpdir(), "profile-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.VARNOK64_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  return {
    newPage: () => context.newPage(),
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// The TAC key and serial number of a virtual card profile (sim/profiles/*.card).
export function readCardProfile(text) {
  const value = (key) => new RegExp(`^${key}\\s*=\\s*(.+)$`, "m").exec(text)?.[1].replace(/\s+/g, "");
  return { serial: Buffer.from(value("serial"), "hex"), tacKey: Buffer.from(value("tac_key"), "hex") };
}

// The TAC that the virtual card computes for a transaction: the last block of
// triple-DES CBC (zero IV) over serial, SNUM, the command header 00 E2 10 80
// Lc and the data, padded with 80 00...
export function cardTac(profile, snum, data) {
  const body = Buffer.from(data, "latin1");
  const input = [profile.serial, Buffer.from(snum, "latin1"), Buffer.from([0x00, 0xe2, 0x10, 0x80, body.length]), body];
  let block = Buffer.concat([...input, Buffer.from([0x80])]);
  block = Buffer.concat([block, Buffer.alloc((8 - (block.length % 8)) % 8)]);
  const key = profile.tacKey.length === 16 ? Buffer.concat([profile.tacKey, profile.tacKey.subarray(0, 8)]) : profile.tacKey;
  const cipher = createCipheriv("des-ede3-cbc", key, Buffer.alloc(8)).setAutoPadding(false);
  const out = Buffer.concat([cipher.update(block), cipher.final()]);
  return out.subarray(out.length - 8).toString("hex").toUpperCase();
}

// The transaction data of the transfer (80 bytes) and payment (85 bytes) commands.
export const transferData = (a, timestamp) =>
  a.pcode + a.money + a.fdid + a.chk + timestamp + a.importAccount + a.account;
export const paymentData = (a, timestamp) =>
  a.pcode + a.money + a.fdid + a.chk + timestamp + a.paymentType + a.account + a.cancelNo;
