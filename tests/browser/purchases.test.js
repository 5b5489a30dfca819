// Purchase invoices from the pages, with the keyboard only, in Polish, in a 1366×768 window, against the
// KSeF test double: the invoice's KSeF number typed on the list and "Pobierz z KSeF" opens the invoice
// read from its document (a seller's name with markup in it shown as text), the payment typed as a
// Polish user writes it ("1 000,50", 5.03.2026), booked with the space bar, a note, and the list then
// shows what is owed. A number that is not one is named on the page.
const { test, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { startKsefDouble } = require("./support/ksef_double");
const { useProgram, plain, textOf } = require("./support/journey");
const { root } = require("./support/browser");

const token = "20261218-EC-PURCHASE00-0000000000-01|nip-7251801126|zakupy5ecret";
const nip = "7251801126";
let ksef;

const program = useProgram({
  prepare: async () => {
    ksef = await startKsefDouble(token, nip);
    process.env.QUORVEX_KSEF_URL = ksef.url;
  },
});
after(async () => {
  await ksef?.stop();
});

const invoiceXml = fs
  .readFileSync(path.join(root, "tests", "fixtures", "received", "fa3_vat.xml"), "utf8")
  .replace("Hurtownia Papieru „Ryza” Sp. z o.o.", "Hurtownia &lt;b&gt;Ryza&lt;/b&gt;");

test("pl: an invoice taken from KSeF by its number, paid, booked and shown as owed on the list", { timeout: 120000 }, async () => {
  const saved = await program.api("/api/v1/settings/1", {
    json: { feature_language: "pl", nip, ksef_environment: "test", ksef_token: token },
  });
  assert.equal(saved.status, 200, JSON.stringify(saved.body));
  const { ksef_number: number } = await ksef.control("received", { xml: invoiceXml });

  const page = await program.newPage();
  await page.setViewportSize({ width: 1366, height: 768 });
  await page.goto(program.url + "/purchase");
  await page.locator("#noPurchases").waitFor();
  assert.equal(await textOf(page, "h1"), "Faktury zakupowe");

  // A number that is not one is named, and nothing is kept.
  await page.locator("#ksef_number").focus();
  await page.keyboard.type("5260250274-20260302-0A1B2C3D4E5F-ZZ");
  await page.keyboard.press("Tab");
  await page.keyboard.press("Enter");
  await page.locator("#lookupMessage").filter({ hasText: "To nie jest numer KSeF" }).waitFor();

  await page.locator("#ksef_number").focus();
  await page.keyboard.press("Control+A");
  await page.keyboard.type(number);
  await page.keyboard.press("Tab");
  await page.keyboard.press("Enter");
  await page.waitForURL(/\/purchase\/\d+$/);
  await page.locator("#sellerName").filter({ hasText: "Hurtownia" }).waitFor();

  assert.equal(await textOf(page, "#sellerName"), "Hurtownia <b>Ryza</b>");
  assert.equal(await page.locator("#sellerName b").count(), 0);
  assert.equal(await textOf(page, "#purchaseNumber"), "FV/0312/03/2026");
  assert.equal(await textOf(page, "#ksefNumber"), number);
  assert.equal(await textOf(page, "#issueDate"), "2.03.2026");
  assert.equal(await textOf(page, "#dueDate"), "9.03.2026");
  assert.match(plain(await textOf(page, "#total")), /^1 ?500,54 zł$/);
  assert.match(plain(await textOf(page, "#vat")), /^250,04 zł$/);
  assert.equal(await page.locator("#rates tbody tr").count(), 3);

  await page.locator("#paid_amount").focus();
  await page.keyboard.type("1 000,50");
  await page.keyboard.press("Tab");
  await page.keyboard.type("5.03.2026");
  await page.keyboard.press("Tab");
  await page.keyboard.press("Space");
  await page.keyboard.press("Tab");
  await page.keyboard.type("Zaksięgowano w KPiR");
  await page.keyboard.press("Tab");
  await page.keyboard.press("Enter");
  await page.locator("#saveMessage").filter({ hasText: "Zapisano" }).waitFor();
  assert.match(plain(await textOf(page, "#owedAmount")), /^500,04 zł$/);

  const id = /\/purchase\/(\d+)$/.exec(page.url())[1];
  const stored = await program.api("/api/v1/purchase/" + id);
  assert.equal(stored.body.data.paid_amount, "1000.5");
  assert.equal(stored.body.data.paid_date, "2026-03-05");
  assert.equal(stored.body.data.booked, true);
  assert.equal(stored.body.data.note, "Zaksięgowano w KPiR");

  // The fields show what was stored after a reload.
  await page.reload();
  await page.locator("#sellerName").filter({ hasText: "Hurtownia" }).waitFor();
  assert.equal(await page.inputValue("#paid_amount"), "1 000,50");
  assert.equal(await page.inputValue("#paid_date"), "05.03.2026");
  assert.equal(await page.isChecked("#booked"), true);

  await page.goto(program.url + "/purchase");
  const row = page.locator("#purchases tbody tr").first();
  await row.waitFor();
  const cells = (await row.locator("td").allInnerTexts()).map(plain);
  assert.equal(cells[0], "FV/0312/03/2026");
  assert.equal(cells[1], "Hurtownia <b>Ryza</b>");
  assert.equal(cells[2], "2.03.2026");
  assert.equal(cells[3], "9.03.2026");
  assert.match(cells[4], /^1 ?500,54 zł$/);
  assert.match(cells[5], /^500,04 zł$/);
  assert.equal(cells[6], "TAK");
  assert.match(plain(await textOf(page, "#owed")), /500,04 zł/);
  assert.deepEqual(page.problems, []);
});
