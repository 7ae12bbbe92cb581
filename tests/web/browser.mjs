// A static server for the page, and headless Chromium driven through the DevTools protocol over
// its pipe: Node's standard library and nothing else (Debian's nodejs).
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";

const kTypes = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".wasm": "application/wasm",
};

// Serves `root` on a free port of 127.0.0.1; resolves to { url, close }.
export function serve(root) {
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, "http://x").pathname));
    const file = join(root, path === "/" ? "index.html" : path);
    try {
      if (!file.startsWith(root) || !statSync(file).isFile()) throw new Error("none");
      response.writeHead(200, { "content-type": kTypes[extname(file)] ?? "application/octet-stream" });
      response.end(readFileSync(file));
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => {
      resolve({
        url: `http://127.0.0.1:${server.address().port}/`,
        close: () => new Promise((done) => server.close(done)),
      });
    });
  });
}

// Headless Chromium with one page, driven over its DevTools pipe (file descriptors 3 and 4,
// messages ended by NUL); resolves to a client whose send(method, params) talks to the page.
export async function launch({ width = 1440, height = 900 } = {}) {
  const profile = mkdtempSync(join(tmpdir(), "trelvane-chromium-"));
  const child = spawn(
    "chromium",
    [
      "--headless=new",
      "--no-sandbox",
      "--disable-gpu",
      "--no-first-run",
      "--disable-extensions",
      "--disable-background-networking",
      "--remote-debugging-pipe",
      `--user-data-dir=${profile}`,
      `--window-size=${width},${height}`,
      "about:blank",
    ],
    { stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"] },
  );
  const [, , , commands, replies] = child.stdio;
  const waiting = new Map();
  const listeners = [];
  let nextId = 1;
  let unread = "";
  replies.setEncoding("utf8");
  replies.on("data", (chunk) => {
    unread += chunk;
    let end;
    while ((end = unread.indexOf("\0")) >= 0) {
      const message = JSON.parse(unread.slice(0, end));
      unread = unread.slice(end + 1);
      if (message.id && waiting.has(message.id)) {
        const { resolve, reject } = waiting.get(message.id);
        waiting.delete(message.id);
        if (message.error) reject(new Error(`${message.error.message}`));
        else resolve(message.result);
      } else if (message.method) {
        for (const listener of listeners) listener(message);
      }
    }
  });
  child.on("exit", (code) => {
    for (const { reject } of waiting.values()) reject(new Error(`chromium ended (${code})`));
  });
  const call = (method, params = {}, sessionId = undefined) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      waiting.set(id, { resolve, reject });
      commands.write(JSON.stringify({ id, method, params, sessionId }) + "\0");
    });
  const { targetId } = await call("Target.createTarget", { url: "about:blank" });
  const { sessionId } = await call("Target.attachToTarget", { targetId, flatten: true });
  const send = (method, params) => call(method, params, sessionId);
  await send("Page.enable");
  await send("Runtime.enable");
  await send("Emulation.setDeviceMetricsOverride", {
    width,
    height,
    deviceScaleFactor: 1,
    mobile: false,
  });

  // The value of an expression in the page (promises awaited).
  const evaluate = async (expression) => {
    const { result, exceptionDetails } = await send("Runtime.evaluate", {
      expression,
      awaitPromise: true,
      returnByValue: true,
    });
    if (exceptionDetails) throw new Error(`${expression}: ${exceptionDetails.exception?.description}`);
    return result.value;
  };
  // Loads `url` and waits for its load event.
  const open = async (url) => {
    const loaded = new Promise((resolve) => {
      const listener = (message) => {
        if (message.method === "Page.loadEventFired" && message.sessionId === sessionId) {
          listeners.splice(listeners.indexOf(listener), 1);
          resolve();
        }
      };
      listeners.push(listener);
    });
    await send("Page.navigate", { url });
    await loaded;
  };
  // Waits until the page's state is one of `states` (a guard against a hang, not a timing).
  const until = (states, guardSeconds = 120) =>
    evaluate(`new Promise((resolve, reject) => {
      const wanted = ${JSON.stringify(states)};
      const ends = Date.now() + ${guardSeconds * 1000};
      const look = () => {
        if (wanted.includes(document.body.dataset.state)) resolve(document.body.dataset.state);
        else if (Date.now() > ends) reject(new Error("state stays " + document.body.dataset.state));
        else setTimeout(look, 20);
      };
      look();
    })`);
  const close = async () => {
    const ended = new Promise((resolve) => child.once("exit", resolve));
    await call("Browser.close").catch(() => child.kill());
    await ended;
    rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  };
  return { send, evaluate, open, until, close };
}
