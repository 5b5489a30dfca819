// The real program for the browser journeys: build/tests/quorvex_serve runs the program's start-up
// with a fresh temporary home folder (so a fresh database) and serves on a loopback port, without
// opening a window. It prints "listening <port>" once the server accepts connections.
const { spawn } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { root } = require("./browser");

const serveExe = path.join(root, "build", "tests", "quorvex_serve");

function serverBuilt() {
  return fs.existsSync(serveExe);
}

// Starts the program in a new temporary home (or in options.home, to start again over the same
// data); resolves to { url, home, stop, api }. stop() removes the home unless options.keepHome.
function startServer(options = {}) {
  const home = options.home ?? fs.mkdtempSync(path.join(os.tmpdir(), "quorvex-home-"));
  const child = spawn(serveExe, [], {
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
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const m = /listening (\d+)/.exec(out);
      if (!m) return;
      clearTimeout(timer);
      child.removeAllListeners("exit");
      const url = "http://127.0.0.1:" + m[1];
      resolve({
        url,
        home,
        log: () => log,
        api: (address, init) => api(url, address, init),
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

// A JSON API call: resolves to { status, body } (body parsed when it is JSON).
async function api(url, address, init = {}) {
  const options = { ...init };
  if (options.json !== undefined) {
    options.method = options.method ?? "POST";
    options.headers = { "Content-Type": "application/json", ...(options.headers ?? {}) };
    options.body = JSON.stringify(options.json);
    delete options.json;
  }
  const res = await fetch(url + address, options);
  const text = await res.text();
  let body = text;
  try {
    body = JSON.parse(text);
  } catch {
    // a plain-text answer
  }
  return { status: res.status, body };
}

module.exports = { startServer, serverBuilt };
