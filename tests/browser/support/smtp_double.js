// The SMTP server of the journeys (tests/tools/smtp_double.py over Debian's aiosmtpd): what it received,
// as Python's email module read it (headers, text, attachments with their bytes in files).
const { spawn } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { root } = require("./browser");

const script = path.join(root, "tests", "tools", "smtp_double.py");

// Resolves to { port, received(), waitFor(n), bytes(attachment), plan(actions), stop() } once it listens.
function startSmtpDouble(args = []) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "quorvex-smtp-"));
  const child = spawn("/usr/bin/python3", [script, folder, ...args], { stdio: ["ignore", "pipe", "inherit"] });
  const inbox = path.join(folder, "inbox");
  const received = () =>
    fs.existsSync(inbox)
      ? fs.readdirSync(inbox).filter((f) => f.endsWith(".json")).sort().map((f) => JSON.parse(fs.readFileSync(path.join(inbox, f), "utf8")))
      : [];
  return new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error("the SMTP double did not print its port in 30 s"));
    }, 30000);
    child.once("exit", (code) => reject(new Error("the SMTP double ended with " + code)));
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const m = /listening (\d+)\n/.exec(out);
      if (!m) return;
      clearTimeout(timer);
      child.removeAllListeners("exit");
      resolve({
        port: Number(m[1]),
        received,
        waitFor: async (n, seconds = 60) => {
          for (let i = 0; i < seconds * 10 && received().length < n; i++) await new Promise((r) => setTimeout(r, 100));
          return received();
        },
        bytes: (attachment) => fs.readFileSync(attachment.path),
        plan: (actions) => fs.writeFileSync(path.join(folder, "plan.json"), JSON.stringify(actions)),
        stop: () =>
          new Promise((done) => {
            const finish = () => {
              fs.rmSync(folder, { recursive: true, force: true });
              done();
            };
            if (child.exitCode !== null || child.signalCode !== null) return finish();
            child.once("exit", finish);
            child.kill("SIGKILL");
          }),
      });
    });
  });
}

module.exports = { startSmtpDouble };
