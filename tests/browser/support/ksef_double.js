// The KSeF test double (build/tests/ksef_double) for the journeys: started before the program so that
// the program's QUORVEX_KSEF_URL points at it; control() tells it to fail or reads what it took.
const { spawn } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const { root } = require("./browser");

const doubleExe = path.join(root, "build", "tests", "ksef_double");

// Resolves to { url, control(path, body), stop() } once the double listens.
function startKsefDouble(token, nip) {
  if (!fs.existsSync(doubleExe)) throw new Error("build/tests/ksef_double is not built: run scripts/build.sh");
  const child = spawn(doubleExe, [token, nip], { stdio: ["ignore", "pipe", "ignore"] });
  return new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error("ksef_double did not print its port in 30 s"));
    }, 30000);
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const m = /listening (\d+)/.exec(out);
      if (!m) return;
      clearTimeout(timer);
      const base = "http://127.0.0.1:" + m[1];
      resolve({
        url: base + "/v2",
        control: async (address, body) => {
          const res = await fetch(base + "/control/" + address, { method: "POST", body: JSON.stringify(body ?? {}) });
          return res.json();
        },
        stop: () =>
          new Promise((done) => {
            if (child.exitCode !== null) return done();
            child.once("exit", done);
            child.kill("SIGTERM");
          }),
      });
    });
  });
}

module.exports = { startKsefDouble };
