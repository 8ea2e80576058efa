// What the browser tests share: a small page server, the host service and
// headless Chromium.
import { createServer } from "node:http";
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
