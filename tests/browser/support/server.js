// The real program for the browser journeys: build/tests/quorvex_serve runs the program's start-up
// with a fresh temporary home folder (so a fresh database) and serves on a loopback port, without
// opening a window. It prints "listening <port>" once the server accepts connections; the run's secret
// is then in <home>/.Quorvex/session.json. The API helper sends it as "Authorization: Bearer"; pages
// opened through newPage carry it as the cookie that the program sets in its own window.
const { spawn } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { root } = require("./browser");

// QUORVEX_SERVE: another command that runs the program so (scripts/test-windows.sh: the Windows build
// under Wine).
const serveExe = process.env.QUORVEX_SERVE || path.join(root, "build", "tests", "quorvex_serve");

function serverBuilt() {
  return fs.existsSync(serveExe);
}

// The cookie that the program's window carries for the server at url.
function secretCookie(url, token) {
  const port = new URL(url).port;
  return { name: "quorvex_" + port, value: token, url: url + "/", httpOnly: true, sameSite: "Strict" };
}

// Starts the program in a new temporary home (or in options.home, to start again over the same
// data); resolves to { url, home, token, stop, api, newPage }. stop() removes the home unless
// options.keepHome. options.printing: the server prints PDF files as the program with its window
// does (a headless browser of its own); without it no browser is attached.
function startServer(options = {}) {
  const home = options.home ?? fs.mkdtempSync(path.join(os.tmpdir(), "quorvex-home-"));
  const child = spawn(serveExe, options.printing ? ["--browser"] : [], {
    env: { ...process.env, HOME: home, USERPROFILE: home },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let log = "";
  child.stderr.on("data", (chunk) => {
    log += chunk;
  });

  return new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error("quorvex_serve did not print its port in 30 s\n" + out + log));
    }, 30000);
    child.once("exit", (code) => {
      clearTimeout(timer);
      reject(new Error("quorvex_serve ended with " + code + "\n" + out + log));
    });
    let started = false;
    child.stdout.on("data", (chunk) => {
      // Later output (a shutdown line, say) must not run this again: it would drop stop()'s exit listener.
      if (started) return;
      out += chunk;
      const m = /listening (\d+)/.exec(out);
      if (!m) return;
      started = true;
      clearTimeout(timer);
      child.removeAllListeners("exit");
      const url = "http://127.0.0.1:" + m[1];
      let token;
      try {
        token = JSON.parse(fs.readFileSync(path.join(home, ".Quorvex", "session.json"), "utf8")).token;
      } catch (err) {
        child.kill("SIGKILL");
        reject(new Error("quorvex_serve wrote no session file: " + err.message));
        return;
      }
      resolve({
        url,
        home,
        token,
        log: () => log,
        api: (address, init) => api(url, token, address, init),
        // A new page in a new context whose requests to the program carry the secret's cookie; the
        // context closes with the page.
        newPage: async (browser, options = {}) => {
          const context = await browser.newContext(options);
          await context.addCookies([secretCookie(url, token)]);
          const page = await context.newPage();
          page.once("close", () => context.close().catch(() => {}));
          return page;
        },
        stop: () => stopServer(child, options.keepHome ? null : home),
      });
    });
  });
}

function stopServer(child, home) {
  return new Promise((resolve) => {
    const done = () => {
      if (home) fs.rmSync(home, { recursive: true, force: true });
      resolve();
    };
    if (child.exitCode !== null || child.signalCode !== null) return done();
    child.once("exit", done);
    child.kill("SIGTERM");
    setTimeout(() => child.kill("SIGKILL"), 5000).unref();
  });
}

// A JSON API call with the run's secret: resolves to { status, body } (body parsed when it is JSON).
// init.anonymous sends it without the secret, as another local program would.
// init.binary resolves body to the answer's bytes (a Buffer) with its headers as `headers`.
async function api(url, token, address, init = {}) {
  const { anonymous, binary, ...options } = init;
  if (!anonymous) options.headers = { Authorization: "Bearer " + token, ...(options.headers ?? {}) };
  if (options.json !== undefined) {
    options.method = options.method ?? "POST";
    options.headers = { "Content-Type": "application/json", ...(options.headers ?? {}) };
    options.body = JSON.stringify(options.json);
    delete options.json;
  }
  const res = await fetch(url + address, options);
  if (binary) return { status: res.status, headers: res.headers, body: Buffer.from(await res.arrayBuffer()) };
  const text = await res.text();
  let body = text;
  try {
    body = JSON.parse(text);
  } catch {
    // a plain-text answer
  }
  return { status: res.status, body };
}

module.exports = { startServer, serverBuilt, secretCookie };
