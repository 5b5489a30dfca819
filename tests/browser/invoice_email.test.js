// Sending an invoice to its buyer by e-mail from the pages, with the keyboard only, in a 1366×768
// window: the mail account and its test message in the settings, "Wyślij e-mailem" refused until KSeF
// has numbered the invoice, then the form with the template, a wrong address, and the message with the
// PDF, the KSeF document and the UPO, received by a real SMTP server and read by Python's email module;
// once more in English.
const { test, after } = require("node:test");
const assert = require("node:assert/strict");
const { startKsefDouble } = require("./support/ksef_double");
const { startSmtpDouble } = require("./support/smtp_double");
const { useProgram, skipJourneys, textOf } = require("./support/journey");

const token = "20261216-EC-BROWSER000-0000000000-01|nip-5260250274|b4rowser5ecret";
const nip = "5260250274";
let ksef;
let smtp;

const program = useProgram({
  printing: true,
  prepare: async () => {
    ksef = await startKsefDouble(token, nip);
    smtp = await startSmtpDouble();
    process.env.QUORVEX_KSEF_URL = ksef.url;
  },
});
after(async () => {
  await ksef?.stop();
  await smtp?.stop();
});

function invoiceJson(number) {
  return {
    invoice_vat: "true",
    invoice_date: "2026-03-07",
    sell_date: "2026-03-07",
    invoice_town: "Kraków",
    invoice_number: number,
    c_name: "Łąka Sp. z o.o.",
    c_nip: "7251801126",
    c_postcode: "90-001",
    c_town: "Łódź",
    c_address_1: "Piotrkowska 1",
    c_email: "faktury@laka.pl",
    me_name: "Zakład Żółw",
    me_nip: nip,
    me_postcode: "31-147",
    me_town: "Kraków",
    me_address_1: "Długa 5",
    payment_type: "2",
    due_payment_days: "14",
    items: [{ product_name: "Kabel", unit: "szt.", quantity: "2", price: "1234.50", vat_rate: "23", zw: false }],
  };
}

// Focuses the element and types into it, replacing what it held.
async function typeOver(page, selector, value) {
  await page.locator(selector).focus();
  await page.keyboard.press("Control+A");
  await page.keyboard.press("Delete");
  await page.keyboard.type(String(value));
}

async function press(page, selector, key = "Enter") {
  await page.locator(selector).focus();
  await page.keyboard.press(key);
}

async function waitUntil(check, what, seconds = 60) {
  for (let i = 0; i < seconds * 5; i++) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 200));
  }
  throw new Error("timed out: " + what);
}

test("the account is set and tested, and an invoice numbered by KSeF is e-mailed with its PDF, XML and UPO", { skip: skipJourneys, timeout: 240000 }, async (t) => {
  if (program.notReady(t)) return;
  const page = await program.newPage();
  await page.setViewportSize({ width: 1366, height: 768 });

  // The mail account, typed in the settings; the test message goes to the sender's own address.
  await page.goto(program.url + "/settings/1");
  await page.locator("#smtpPasswordSet").filter({ hasText: "Brak hasła" }).waitFor();
  await typeOver(page, "#smtp_host", "127.0.0.1");
  await typeOver(page, "#smtp_port", smtp.port);
  await page.locator("#smtp_security").focus();
  await page.keyboard.type("b"); // "brak (tylko ten komputer)"
  await typeOver(page, "#mail_from", "biuro@zolw.pl");
  await typeOver(page, "#mail_from_name", "Zakład Żółw");
  await press(page, "#buttonmailtest");
  await page.locator("#mailSettingsResult").filter({ hasText: "Wiadomość testowa została wysłana" }).waitFor();
  let got = await smtp.waitFor(1);
  assert.equal(got[0].headers.Subject, "Wiadomość testowa programu Quorvex");
  assert.equal(got[0].headers.From, "Zakład Żółw <biuro@zolw.pl>");
  const settings = (await program.api("/api/v1/settings/1")).body.data;
  assert.equal(settings.smtp_security, "none");
  assert.equal(Number(settings.smtp_port), smtp.port);
  // The settings form of the page saves the same record: it does not bring the old values back.
  await press(page, "form button[type=submit]");
  await page.waitForTimeout(500);
  assert.equal((await program.api("/api/v1/settings/1")).body.data.smtp_host, "127.0.0.1");

  const saved = await program.api("/api/v1/settings/1", { json: { ksef_environment: "test", ksef_token: token } });
  assert.equal(saved.status, 200);
  const created = await program.api("/api/v1/invoice", { json: invoiceJson("1/03/2026") });
  assert.equal(created.status, 200, JSON.stringify(created.body));
  const id = created.body.data.ID;

  // Before KSeF numbers it, the buyer (a company) does not get it.
  await page.goto(program.url + "/invoice/" + id);
  await press(page, "#buttonmail");
  await page.locator("#mailNotice").filter({ hasText: "musi najpierw otrzymać numer KSeF" }).waitFor();
  assert.equal(await page.locator("#mailForm").isVisible(), false);
  await press(page, "#buttonksefsend");
  await page.locator("#ksefState").filter({ hasText: /^wysłana$/ }).waitFor({ timeout: 60000 });
  await waitUntil(async () => (await program.api("/api/v1/invoice/" + id + "/ksef/upo")).status === 200, "the UPO");
  const ksefNumber = (await page.locator("#ksefNumber").innerText()).trim();

  await page.reload();
  await press(page, "#buttonmail");
  await page.locator("#mailForm").waitFor();
  assert.equal(await page.evaluate(() => document.activeElement.id), "mail_to");
  assert.equal(await page.inputValue("#mail_to"), "faktury@laka.pl");
  assert.equal(await page.inputValue("#mail_subject"), "Faktura 1/03/2026 od Zakład Żółw");
  const text = await page.inputValue("#mail_text");
  assert.match(text, new RegExp("Numer KSeF: " + ksefNumber));
  assert.match(text, /na kwotę 3036,87\u00a0zł/);
  assert.match(text, /Termin zapłaty: 21\.03\.2026/);
  for (const box of ["#mail_attach_pdf", "#mail_attach_xml", "#mail_attach_upo"]) assert.equal(await page.isChecked(box), true, box);

  // A wrong address is named at its field, and nothing is sent.
  // (Enter in a field moves on to the next one on this page, as in the invoice form: the button sends.)
  await typeOver(page, "#mail_to", "faktury.laka.pl");
  await press(page, "#buttonmailsend");
  await page.locator("#mailError_to").filter({ hasText: "Podaj poprawne adresy e-mail" }).waitFor();
  assert.equal(await page.evaluate(() => document.activeElement.id), "mail_to");
  await typeOver(page, "#mail_to", "faktury@laka.pl");
  await typeOver(page, "#mail_cc", "szef@laka.pl");
  await typeOver(page, "#mail_subject", "Faktura 1/03/2026 — zażółć gęślą jaźń");
  await press(page, "#buttonmailsend");
  await page.locator("#mailNotice").filter({ hasText: "Wiadomość czeka na wysłanie" }).waitFor();
  await page.locator('#mailLog tbody tr[data-state="sent"]').waitFor({ timeout: 60000 });
  assert.match(await textOf(page, "#mailLog tbody tr"), /faktury@laka\.pl.*zażółć gęślą jaźń.*wysłano/);

  got = await smtp.waitFor(2);
  assert.equal(got.length, 2);
  const message = got[1];
  assert.deepEqual(message.defects, []);
  assert.equal(message.headers.Subject, "Faktura 1/03/2026 — zażółć gęślą jaźń");
  assert.equal(message.headers.To, "faktury@laka.pl");
  assert.equal(message.headers.Cc, "szef@laka.pl");
  assert.deepEqual(message.rcpt_tos, ["faktury@laka.pl", "szef@laka.pl"]);
  assert.match(message.text, new RegExp("Numer KSeF: " + ksefNumber));
  assert.deepEqual(message.attachments.map((a) => [a.filename, a.content_type]), [
    ["1-03-2026-Laka_Sp._z_o.o..pdf", "application/pdf"],
    ["1-03-2026-Laka_Sp._z_o.o..xml", "application/xml"],
    ["1-03-2026-Laka_Sp._z_o.o.-UPO.xml", "application/xml"],
  ]);
  const files = ["/pdf", "/ksef", "/ksef/upo"];
  for (let k = 0; k < 3; k++) {
    const answer = await program.api("/api/v1/invoice/" + id + files[k], { binary: true });
    assert.equal(answer.status, 200);
    assert.ok(smtp.bytes(message.attachments[k]).equals(answer.body), files[k] + " differs from the API's");
  }
  assert.deepEqual(page.problems, []);
});

test("in English the page sends the message just the same", { skip: skipJourneys, timeout: 120000 }, async (t) => {
  if (program.notReady(t)) return;
  assert.equal((await program.api("/api/v1/settings/1", { json: { feature_language: "en", invoice_language: "en" } })).status, 200);
  // A consumer's invoice (no tax number) goes at once.
  const body = invoiceJson("2/03/2026");
  body.c_nip = "";
  body.c_name = "Jan Kowalski";
  body.c_email = "jan@kowalski.pl";
  const created = await program.api("/api/v1/invoice", { json: body });
  assert.equal(created.status, 200, JSON.stringify(created.body));
  const id = created.body.data.ID;
  const before = smtp.received().length;

  const page = await program.newPage();
  await page.setViewportSize({ width: 1366, height: 768 });
  await page.goto(program.url + "/invoice/" + id);
  assert.equal((await page.locator("#buttonmail").innerText()).trim(), "Send by e-mail");
  await press(page, "#buttonmail");
  await page.locator("#mailForm").waitFor();
  assert.equal(await page.inputValue("#mail_subject"), "Invoice 2/03/2026 from Zakład Żółw");
  assert.equal(await page.locator("#mail_attach_upo").isVisible(), false);
  await press(page, "#mail_attach_pdf", " "); // PDF off: the XML alone
  assert.equal(await page.isChecked("#mail_attach_pdf"), false);
  await press(page, "#buttonmailsend");
  await page.locator('#mailLog tbody tr[data-state="sent"]').waitFor({ timeout: 60000 });
  assert.match(await textOf(page, "#mailLog tbody tr"), /jan@kowalski\.pl.*Invoice 2\/03\/2026.*sent/);
  const got = await smtp.waitFor(before + 1);
  const message = got[before];
  assert.equal(message.headers.Subject, "Invoice 2/03/2026 from Zakład Żółw");
  assert.match(message.text, /^Hello,/);
  assert.doesNotMatch(message.text, /KSeF number/);
  assert.deepEqual(message.attachments.map((a) => a.filename), ["2-03-2026-Jan_Kowalski.xml"]);
  // Escape closes the form and gives the focus back to its button.
  await press(page, "#buttonmail");
  await page.locator("#mailForm").waitFor();
  await page.keyboard.press("Escape");
  assert.equal(await page.locator("#mailForm").isVisible(), false);
  assert.equal(await page.evaluate(() => document.activeElement.id), "buttonmail");
  assert.deepEqual(page.problems, []);
});
