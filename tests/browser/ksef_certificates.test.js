// KSeF certificates on the settings page against the real program: certificate files made by the
// openssl tool at run time are imported with the keyboard (a PEM certificate with its encrypted key,
// a PKCS#12 file), shown with their type, subject and dates, refused with a sentence when the
// password is wrong, flagged within 30 days of their end, and removed; signing in by certificate is
// chosen; in Polish and in English.
const { test, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { execFileSync } = require("node:child_process");
const { useProgram, skipJourneys, plain } = require("./support/journey");

const folder = fs.mkdtempSync(path.join(os.tmpdir(), "quorvex-certs-"));
const program = useProgram();

function openssl(...args) {
  execFileSync("openssl", args, { cwd: folder, stdio: ["ignore", "ignore", "pipe"] });
}

// A test CA and two certificates: Authentication (EC P-256, a year) and Offline (RSA 2048, 20 days).
function makeCertificates() {
  openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", "ca.key",
    "-out", "ca.pem", "-subj", "/CN=Quorvex Test CA", "-days", "3650");
  const issue = (name, keySpec, usage, days) => {
    openssl("req", "-new", "-newkey", ...keySpec, "-nodes", "-keyout", name + ".key", "-out", name + ".csr",
      "-subj", "/C=PL/serialNumber=TINPL-5265877635/CN=Jan Testowy");
    fs.writeFileSync(path.join(folder, name + ".ext"), `keyUsage=critical,${usage}\n`);
    openssl("x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
      "-days", String(days), "-extfile", name + ".ext", "-out", name + ".pem");
  };
  issue("auth", ["ec", "-pkeyopt", "ec_paramgen_curve:P-256"], "digitalSignature", 365);
  openssl("pkcs8", "-topk8", "-in", "auth.key", "-out", "auth-encrypted.key", "-v2", "aes-256-cbc",
    "-passout", "pass:tajne hasło");
  issue("offline", ["rsa:2048"], "nonRepudiation", 20);
  openssl("pkcs12", "-export", "-inkey", "offline.key", "-in", "offline.pem", "-out", "offline.p12",
    "-passout", "pass:tajne hasło");
}

function ddmmyyyy(date) {
  return [date.getUTCDate(), date.getUTCMonth() + 1].map((n) => String(n).padStart(2, "0")).join(".") + "." + date.getUTCFullYear();
}

async function importWithKeyboard(page, files, password) {
  await page.locator("#ksefCertificateFile").setInputFiles(path.join(folder, files[0]));
  await page.locator("#ksefKeyFile").setInputFiles(files[1] ? path.join(folder, files[1]) : []);
  const field = page.locator("#ksefCertificatePassword");
  await field.focus();
  await field.pressSequentially(password);
  await page.keyboard.press("Tab");
  assert.equal(await page.evaluate(() => document.activeElement.id), "buttonKsefCertificate");
  await page.keyboard.press("Enter");
}

for (const lang of ["pl", "en"]) {
  test(`in the ${lang} interface, KSeF certificates are imported, shown, refused with a sentence and removed`, { skip: skipJourneys, timeout: 180000 }, async (t) => {
    if (program.notReady(t)) return;
    if (!fs.existsSync(path.join(folder, "offline.p12"))) makeCertificates();
    const words = lang === "pl"
      ? { none: "Brak certyfikatów KSeF", auth: "Uwierzytelnianie", offline: "Offline", soon: "Wygasa za mniej niż 30 dni",
        password: "Hasło nie otwiera klucza prywatnego", imported: "Certyfikat zaimportowany", removed: "Certyfikat usunięty" }
      : { none: "No KSeF certificates", auth: "Authentication", offline: "Offline", soon: "Expires in less than 30 days",
        password: "The password does not open the private key", imported: "The certificate is imported", removed: "The certificate is removed" };
    assert.equal((await program.api("/api/v1/settings/1", { json: { feature_language: lang } })).status, 200);
    const page = await program.newPage();
    await page.setViewportSize({ width: 1366, height: 768 });
    await page.goto(program.url + "/settings/1");
    const rows = page.locator("#ksefCertificateList tbody tr");
    await page.locator("#ksefCertificateList tbody", { hasText: words.none }).waitFor();

    // The wrong password: a sentence, nothing kept.
    await importWithKeyboard(page, ["auth.pem", "auth-encrypted.key"], "złe hasło");
    await page.locator("#ksefCertificateMessage", { hasText: words.password }).waitFor();
    assert.equal((await program.api("/api/v1/settings/ksef-certificates")).body.data.length, 0);

    await importWithKeyboard(page, ["auth.pem", "auth-encrypted.key"], "tajne hasło");
    await page.locator("#ksefCertificateMessage", { hasText: words.imported }).waitFor();
    await importWithKeyboard(page, ["offline.p12"], "tajne hasło");
    await page.locator("#ksefCertificateList tbody tr", { hasText: words.soon }).waitFor();
    assert.equal(await rows.count(), 2);

    const first = plain(await rows.nth(0).innerText());
    assert.match(first, new RegExp(words.auth));
    assert.match(first, /CN=Jan Testowy,serialNumber=TINPL-5265877635,C=PL/);
    const inYear = new Date(Date.now() + 365 * 86400000);
    assert.match(first, new RegExp(ddmmyyyy(inYear).replace(/\./g, "\\.")));
    assert.doesNotMatch(first, new RegExp(words.soon));
    const second = plain(await rows.nth(1).innerText());
    assert.match(second, new RegExp(`^${words.offline}`));
    assert.match(second, new RegExp(words.soon));
    // The table fits the 1366-pixel window.
    const width = await page.evaluate(() => document.querySelector("#ksefCertificateList").getBoundingClientRect().right);
    assert.ok(width <= 1366, `the table ends at ${width}`);

    // Removal of the Offline certificate with the keyboard.
    await rows.nth(1).getByRole("button").focus();
    await page.keyboard.press("Enter");
    await page.locator("#ksefCertificateMessage", { hasText: words.removed }).waitFor();
    await page.waitForFunction(() => document.querySelectorAll("#ksefCertificateList tbody tr").length === 1);
    // Signing in by the certificate, chosen with the keyboard.
    assert.equal(await page.locator("#ksef_auth").inputValue(), "token");
    await page.locator("#ksef_auth").focus();
    await page.keyboard.press("ArrowDown");
    for (let i = 0; i < 50 && (await program.api("/api/v1/settings/1")).body.data.ksef_auth !== "certificate"; i++) await page.waitForTimeout(100);
    assert.equal((await program.api("/api/v1/settings/1")).body.data.ksef_auth, "certificate");
    assert.equal((await program.api("/api/v1/settings/1", { json: { ksef_auth: "token" } })).status, 200);

    const left = (await program.api("/api/v1/settings/ksef-certificates")).body.data;
    assert.deepEqual(left.map((c) => c.type), ["Authentication"]);
    assert.equal((await program.api("/api/v1/settings/ksef-certificate/" + left[0].fingerprint, { method: "DELETE" })).status, 200);
    assert.deepEqual(page.problems, []);
    await page.close();
  });
}

after(() => fs.rmSync(folder, { recursive: true, force: true }));
