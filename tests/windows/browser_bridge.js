// The Linux side of tests/windows/browser_relay.cpp: for each connection, starts Debian's Chromium
// with the flags the program under Wine gave its "chrome.exe" (its own temporary profile instead of
// the Windows one) and relays the DevTools pipe both ways. Prints its port first; logs what happens
// to standard output. SIGUSR1 closes the windowed browsers (not the headless printing ones), as a
// user closing the program's window.
const { spawn } = require("node:child_process");
const fs = require("node:fs");
const net = require("node:net");
const os = require("node:os");
const path = require("node:path");

const browsers = new Set();

function flagsFor(windowsFlags) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "quorvex-bridge-profile-"));
  const flags = windowsFlags.filter(
    (f) => !f.startsWith("--user-data-dir=") && f !== "--remote-debugging-pipe" && !f.startsWith("--no-sandbox"),
  );
  flags.push("--user-data-dir=" + profile, "--remote-debugging-pipe", "--no-sandbox", "--test-type");
  return { flags, profile };
}

const server = net.createServer((socket) => {
  let head = Buffer.alloc(0);
  let browser = null;
  socket.on("data", (chunk) => {
    if (browser) {
      browser.stdio[3].write(chunk);
      return;
    }
    head = Buffer.concat([head, chunk]);
    const end = head.indexOf(10);
    if (end < 0) return;
    const { flags, profile } = flagsFor(JSON.parse(head.subarray(0, end).toString("utf8")));
    const rest = head.subarray(end + 1);
    const headless = flags.some((f) => f.startsWith("--headless"));
    browser = spawn("/usr/bin/chromium", flags, { stdio: ["ignore", "ignore", "pipe", "pipe", "pipe"] });
    browser.headless = headless;
    browsers.add(browser);
    console.log(`started ${headless ? "headless" : "window"} ${browser.pid}`);
    browser.stderr.on("data", () => {});
    browser.stdio[4].on("data", (answer) => {
      if (answer.includes('"model"')) console.log("page shown");
      if (answer.includes('"data"') && answer.includes("JVBER")) console.log("pdf printed");
      socket.write(answer);
    });
    browser.stdio[3].on("error", () => {});
    browser.on("exit", (code) => {
      console.log(`ended ${browser.pid} ${code}`);
      browsers.delete(browser);
      // Chromium's helpers may still write into the profile after its main process ended: a profile that
      // cannot be removed at once is retried and then left, never the end of the bridge (it serves the
      // later journeys' printing too).
      try {
        fs.rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
      } catch (err) {
        console.log(`profile ${profile} left: ${err.code}`);
      }
      socket.end();
    });
    if (rest.length) browser.stdio[3].write(rest);
  });
  socket.on("error", () => {});
  socket.on("close", () => {
    if (browser && browser.exitCode === null) browser.kill("SIGTERM");
  });
});

process.on("SIGUSR1", () => {
  for (const b of browsers) if (!b.headless) b.kill("SIGTERM");
});
process.on("SIGTERM", () => {
  for (const b of browsers) b.kill("SIGTERM");
  process.exit(0);
});

server.listen(0, "127.0.0.1", () => console.log(`port ${server.address().port}`));
