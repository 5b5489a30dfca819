// An invoice issued offline with an Offline certificate imported (EC P-256 in the Polish interface, RSA
// 2048 in the English one, made by the openssl tool at run time) carries both QR codes: KOD I labelled
// OFFLINE and KOD II labelled CERTYFIKAT. The user issues it and prints its PDF with the keyboard in a
// 1366×768 window; zbarimg reads both codes from the image of the PDF's page, they are the addresses the
// invoice states, both name the hash of the document kept for KSeF, and the KSeF test double accepts
// KOD II's signature. The print view shows the two codes side by side with their labels. Without an
// Offline certificate the invoice has KOD I alone, and its page says so.
const { test, after } = require("node:test");
const assert = require("node:assert/strict");
const crypto = require("node:crypto");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { execFileSync } = require("node:child_process");
const { useProgram, skipJourneys, plain } = require("./support/journey");
const { startKsefDouble } = require("./support/ksef_double");
const { pdfPages } = require("./support/pdf");

const nip = "5260250274";
const folder = fs.mkdtempSync(path.join(os.tmpdir(), "quorvex-offline-pdf-"));
let ksef;

// KSeF cannot be reached: the invoices stay offline. The double only checks KOD II, as KSeF's page does.
const program = useProgram({
  printing: true,
  prepare: async () => {
    process.env.QUORVEX_KSEF_URL = "http://127.0.0.1:1/v2";
    ksef = await startKsefDouble("20261216-EC-BROWSER000-0000000000-03|nip-" + nip + "|0ffline5ecret", nip);
  },
});

after(async () => {
  await ksef?.stop();
  fs.rmSync(folder, { recursive: true, force: true });
});

function openssl(...args) {
  execFileSync("openssl", args, { cwd: folder, stdio: ["ignore", "ignore", "pipe"] });
}

// An Offline certificate (key usage nonRepudiation) with its key, issued by a CA made here.
function offlineCertificate(name, keySpec) {
  if (!fs.existsSync(path.join(folder, "ca.pem"))) {
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", "ca.key",
      "-out", "ca.pem", "-subj", "/CN=Quorvex Test CA", "-days", "3650");
  }
  openssl("req", "-new", "-newkey", ...keySpec, "-nodes", "-keyout", name + ".key", "-out", name + ".csr",
    "-subj", "/C=PL/serialNumber=TINPL-5265877635/CN=Jan Testowy");
  fs.writeFileSync(path.join(folder, name + ".ext"), "keyUsage=critical,nonRepudiation\n");
  openssl("x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
    "-days", "365", "-extfile", name + ".ext", "-out", name + ".pem");
  return {
    certificate: fs.readFileSync(path.join(folder, name + ".pem"), "utf8"),
    key: fs.readFileSync(path.join(folder, name + ".key"), "utf8"),
  };
}

// The texts of the QR codes zbarimg finds on the image of the PDF's first page (150 dpi).
function codesOnThePage(pdf, name) {
  const file = path.join(folder, name + ".pdf");
  fs.writeFileSync(file, pdf);
  execFileSync("pdftoppm", ["-png", "-r", "150", "-f", "1", "-l", "1", "-singlefile", file, path.join(folder, name)]);
  const out = execFileSync("zbarimg", ["--quiet", "--raw", "-Sdisable", "-Sqrcode.enable", path.join(folder, name + ".png")],
    { encoding: "utf8" });
  return out.split("\n").filter(Boolean).sort();
}

function invoiceJson(number) {
  return {
    invoice_vat: "true", invoice_date: "2026-12-18", sell_date: "2026-12-18", invoice_town: "Kraków",
    invoice_number: number, c_name: "Łąka Sp. z o.o.", c_nip: "7251801126", c_postcode: "90-001", c_town: "Łódź",
    c_address_1: "Piotrkowska 1", me_name: "Zakład Żółw", me_nip: nip, me_postcode: "31-147", me_town: "Kraków",
    me_address_1: "Długa 5", payment_type: "2", due_payment_days: "14",
    items: [{ product_name: "Kabel", unit: "szt.", quantity: "2", price: "1234.50", vat_rate: "23", zw: false }],
  };
}

// The PDF the page's button gives: the viewer's window (its bytes fetched as the viewer does) or a download.
async function pdfFromTheButton(page, id) {
  await page.locator("#buttonpdfprint").focus();
  if (await page.evaluate(() => navigator.pdfViewerEnabled)) {
    const [popup] = await Promise.all([page.waitForEvent("popup"), page.keyboard.press("Enter")]);
    await popup.waitForURL(program.url + `/api/v1/invoice/${id}/pdf?inline=1`);
    await popup.close();
    const answer = await program.api(`/api/v1/invoice/${id}/pdf?inline=1`, { binary: true });
    assert.equal(answer.status, 200);
    return answer.body;
  }
  await page.evaluate(() => delete window.showSaveFilePicker);
  const [download] = await Promise.all([page.waitForEvent("download", { timeout: 60000 }), page.keyboard.press("Enter")]);
  return fs.readFileSync(await download.path());
}

const base64Url = (bytes) => bytes.toString("base64").replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");

const cases = [
  {
    lang: "pl", key: "ec", keySpec: ["ec", "-pkeyopt", "ec_paramgen_curve:P-256"], state: "offline – czeka na wysłanie",
    noCertificate: "Faktura offline bez kodu CERTYFIKAT: zaimportuj w ustawieniach certyfikat KSeF typu Offline, a kolejne faktury offline będą go miały.",
  },
  {
    lang: "en", key: "rsa", keySpec: ["rsa:2048"], state: "offline – waiting to be sent",
    noCertificate: "An offline invoice without the CERTYFIKAT code: import a KSeF certificate of the Offline type in the settings, and the next offline invoices will carry it.",
  },
];

// Opens the invoice's page in a 1366×768 window and issues it offline with the keyboard.
async function issueOffline(id, c) {
  const page = await program.newPage();
  await page.setViewportSize({ width: 1366, height: 768 });
  await page.goto(program.url + "/invoice/" + id);
  await page.locator("#buttonksefoffline").waitFor();
  await page.locator("#buttonksefoffline").focus();
  await page.keyboard.press("Enter");
  await page.locator("#ksefState").filter({ hasText: c.state }).waitFor();
  return page;
}

for (const c of cases) {
  test(`in the ${c.lang} interface, an offline invoice's PDF and print view carry KOD I and KOD II (${c.key} certificate)`, { skip: skipJourneys, timeout: 180000 }, async (t) => {
    if (program.notReady(t)) return;
    const settings = await program.api("/api/v1/settings/1", { json: { feature_language: c.lang, invoice_language: c.lang } });
    assert.equal(settings.status, 200, JSON.stringify(settings.body));
    // Without an Offline certificate the invoice has KOD I alone, and its page says why.
    const bare = await program.api("/api/v1/invoice", { json: invoiceJson(`BEZ/${c.lang}`) });
    assert.equal(bare.status, 200, JSON.stringify(bare.body));
    const barePage = await issueOffline(bare.body.data.ID, c);
    const hint = barePage.locator("#ksefNoCertificate");
    await hint.waitFor();
    assert.equal(plain(await hint.innerText()).trim(), c.noCertificate);
    const bareInvoice = (await program.api("/api/v1/invoice/" + bare.body.data.ID)).body.data;
    assert.equal(bareInvoice.ksef_verify_url_cert, "");
    assert.notEqual(bareInvoice.ksef_verify_url, "");
    assert.deepEqual(barePage.problems, []);
    await barePage.close();

    const cert = offlineCertificate(c.key, c.keySpec);
    const imported = await program.api("/api/v1/settings/ksef-certificate", { json: cert });
    assert.equal(imported.status, 200, JSON.stringify(imported.body));
    const created = await program.api("/api/v1/invoice", { json: invoiceJson(`OFF/${c.lang}`) });
    assert.equal(created.status, 200, JSON.stringify(created.body));
    const id = created.body.data.ID;

    // Issued offline with the keyboard: no word of a missing code now.
    const page = await issueOffline(id, c);
    assert.equal(await page.locator("#ksefNoCertificate").isVisible(), false);
    const invoice = (await program.api("/api/v1/invoice/" + id)).body.data;
    assert.equal(invoice.ksef_state, "offline");
    const serial = imported.body.data.serial;
    assert.match(invoice.ksef_verify_url_cert, new RegExp(`^https://qr-test\\.ksef\\.mf\\.gov\\.pl/certificate/Nip/${nip}/${nip}/${serial}/[\\w-]{43}/[\\w-]+$`));

    // Both codes name the document kept for KSeF; the double accepts KOD II's signature.
    const xml = await program.api(`/api/v1/invoice/${id}/ksef`, { binary: true });
    assert.equal(xml.status, 200);
    const hash = base64Url(crypto.createHash("sha256").update(xml.body).digest());
    assert.ok(invoice.ksef_verify_url.endsWith("/" + hash), invoice.ksef_verify_url);
    assert.equal(invoice.ksef_verify_url_cert.split("/").at(-2), hash);
    const der = new crypto.X509Certificate(cert.certificate).raw.toString("base64");
    assert.deepEqual(await ksef.control("certificate-code", { url: invoice.ksef_verify_url_cert, nip, certificate: der }), { problem: "" });
    const tampered = invoice.ksef_verify_url_cert.replace(`/${nip}/${nip}/`, `/${nip}/7251801126/`);
    assert.notEqual((await ksef.control("certificate-code", { url: tampered, nip, certificate: der })).problem, "");

    // The PDF, printed with the keyboard: zbarimg reads exactly the two addresses from its page.
    const pdf = await pdfFromTheButton(page, id);
    assert.deepEqual(codesOnThePage(pdf, c.key), [invoice.ksef_verify_url_cert, invoice.ksef_verify_url].sort());
    const text = pdfPages(pdf)[0];
    assert.match(text, /OFFLINE/);
    assert.match(text, /CERTYFIKAT/);

    // The print view: the two codes side by side at the top, each with its label under it and the labels
    // on one line, in the window.
    await page.goto(program.url + `/invoice/${id}/print`);
    const codes = page.locator("#ksef .ksefCode");
    assert.equal(await codes.count(), 2);
    const boxes = [];
    const labels = [];
    for (const [n, url, label] of [[0, invoice.ksef_verify_url, "OFFLINE"], [1, invoice.ksef_verify_url_cert, "CERTYFIKAT"]]) {
      const code = codes.nth(n);
      assert.equal(await code.locator("svg.ksefQr").getAttribute("aria-label"), url);
      assert.equal(plain(await code.locator(".ksefLabel").innerText()).trim(), label);
      const qr = await code.locator("svg.ksefQr").boundingBox();
      const under = await code.locator(".ksefLabel").boundingBox();
      assert.ok(under.y >= qr.y + qr.height - 1, `${label} under its code`);
      assert.ok(qr.x >= 0 && qr.x + qr.width <= 1366, `${label}'s code in the window: ${JSON.stringify(qr)}`);
      boxes.push(qr);
      labels.push(under);
    }
    assert.ok(boxes[0].x + boxes[0].width <= boxes[1].x, `side by side: ${JSON.stringify(boxes)}`);
    assert.ok(Math.abs(labels[0].y - labels[1].y) < 1, `the labels on one line: ${JSON.stringify(labels)}`);
    assert.deepEqual(page.problems, []);
    await page.close();

    const removed = await program.api("/api/v1/settings/ksef-certificate/" + imported.body.data.fingerprint, { method: "DELETE" });
    assert.equal(removed.status, 200);
  });
}
