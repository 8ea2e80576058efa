// Round trip of a page's call through varnok64-host: GetAPIVersion (a string
// Get method) against a bare echo (ping) over the same WebSocket connection in
// the same run, and the host's resident memory idle and after 100,000 calls
// from two pages.
//
// Usage: node --experimental-websocket bench/host_roundtrip.mjs <varnok64-host> [calls per round]
import { readFileSync } from "node:fs";
import { startHost } from "../tests/browser/browser_support.mjs";

const [binary, perRound = "20000"] = process.argv.slice(2);
const N = Number(perRound);
const host = await startHost(binary);
const rss = () => Number(/VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${host.child.pid}/status`, "utf8"))[1]);

function open() {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(`ws://127.0.0.1:${host.port}`);
    const waiting = new Map();
    let id = 0;
    ws.onmessage = (e) => {
      const answer = JSON.parse(e.data);
      waiting.get(answer.id)?.(answer);
      waiting.delete(answer.id);
    };
    ws.onerror = reject;
    ws.onopen = () =>
      resolve({
        send: (message) =>
          new Promise((done) => {
            const n = ++id;
            waiting.set(n, done);
            ws.send(JSON.stringify({ id: n, ...message }));
          }),
        close: () => ws.close(),
      });
  });
}

// One call at a time, as a page awaiting each result does.
async function timeRound(conn, message, count) {
  const start = process.hrtime.bigint();
  for (let i = 0; i < count; i++) await conn.send(message);
  return Number(process.hrtime.bigint() - start) / count / 1000;
}

const a = await open();
const b = await open();
await timeRound(a, { ping: "x" }, 2000); // warm up
const idle = rss();

const call = { method: "GetAPIVersion", args: [], page: "http://127.0.0.1/" };
const echo = { ping: "Version 1.0.1.3 " };
const rounds = { call: [], echo: [] };
for (let r = 0; r < 5; r++) {
  rounds.echo.push(await timeRound(a, echo, N / 5));
  rounds.call.push(await timeRound(a, call, N / 5));
}
const median = (xs) => [...xs].sort((x, y) => x - y)[Math.floor(xs.length / 2)];
const callUs = median(rounds.call);
const echoUs = median(rounds.echo);
console.log(`round trip: GetAPIVersion ${callUs.toFixed(1)} us, bare echo ${echoUs.toFixed(1)} us, ` +
  `overhead ${(((callUs - echoUs) / echoUs) * 100).toFixed(1)}% (goal: within 20%)`);

// 100,000 calls from two pages at once.
await Promise.all([a, b].map((conn) => timeRound(conn, call, 50000)));
const after = rss();
console.log(`host resident memory: idle ${idle} KiB, after 100,000 calls ${after} KiB, growth ${after - idle} KiB (goal: at most 1024 KiB)`);
a.close();
b.close();
host.stop();
