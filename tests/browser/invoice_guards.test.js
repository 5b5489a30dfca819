// The guards of a changed invoice form and the printed document, against the real program: leaving a
// changed form warns, Reset asks first, the PDF and the KSeF export of a changed stored invoice ask
// to save first and never output what is not stored; the printed document has per-line net and
// gross values, "NIP:" before each NIP, addresses as typed, and is written in the document language
// of the settings whatever the language of the interface.
const { test } = require("node:test");
const assert = require("node:assert/strict");
const { useProgram, skipJourneys, plain, invoiceFixture } = require("./support/journey");
const { pdfPages } = require("./support/pdf");

const program = useProgram({ printing: true });
let stored;

// Opens the stored invoice with the PDF viewer's window replaced by a recorder of the addresses shown.
async function openStored(dialogs) {
  const page = await program.newPage();
  page.on("dialog", (dialog) => {
    const answer = dialogs.shift() ?? "dismiss";
    page.seen = [...(page.seen ?? []), dialog.type()];
    return answer === "accept" ? dialog.accept() : dialog.dismiss();
  });
  await page.goto(program.url + "/invoice/" + stored.ID);
  await page.waitForFunction(() => window.talvaneInvoiceForm?.loaded === true);
  await page.evaluate(() => {
    window.printed = [];
    Object.defineProperty(navigator, "pdfViewerEnabled", { get: () => true });
    window.open = (address) => {
      window.printed.push(address);
      return null;
    };
  });
  return page;
}

// The text of the stored invoice's PDF, as the program prints it.
async function printedText() {
  const res = await program.api("/api/v1/invoice/" + stored.ID + "/pdf", { binary: true });
  assert.equal(res.status, 200, res.body.toString());
  return plain(pdfPages(res.body).join("\n"));
}

// Changes the buyer's name of the stored invoice the way a user does: the pencil, then typing.
async function changeBuyer(page, name) {
  await page.locator('span[name="c_name"]').click();
  const field = page.locator('input[name="c_name"]');
  await field.fill("");
  await field.pressSequentially(name);
}

async function storedBuyer() {
  return (await program.api("/api/v1/invoice/" + stored.ID)).body.data.c_name;
}

test("set-up: a stored VAT invoice", { skip: skipJourneys, timeout: 60000 }, async (t) => {
  if (program.notReady(t)) return;
  const res = await program.api("/api/v1/invoice/", { json: invoiceFixture({
    invoice_number: "GUARD/1",
    items: [
      { product_name: "Konsultacja", unit: "godz.", quantity: "2.5", price: "12.5", vat_rate: "23" },
      { product_name: "Książka", unit: "szt.", quantity: "1", price: "40", vat_rate: "5" },
    ],
  }) });
  assert.equal(res.status, 200, JSON.stringify(res.body));
  stored = res.body.data;
});

test("leaving a changed form warns; an unchanged one leaves quietly", { skip: skipJourneys, timeout: 120000 }, async (t) => {
  if (program.notReady(t)) return;
  const quiet = await openStored([]);
  await quiet.locator('#menu a[href="/invoice"]').click();
  await quiet.waitForURL(program.url + "/invoice");
  assert.deepEqual(quiet.seen ?? [], []);
  await quiet.close();

  const page = await openStored(["dismiss"]);
  await changeBuyer(page, "Ktoś Inny");
  await page.locator('#menu a[href="/invoice"]').click();
  await page.waitForTimeout(500);
  assert.deepEqual(page.seen, ["beforeunload"]);
  assert.equal(page.url(), program.url + "/invoice/" + stored.ID);
  assert.equal(await page.evaluate(() => window.talvaneInvoiceForm.formData.c_name), "Ktoś Inny");
  await page.close();
});

test("Reset asks first and only then goes back to the stored invoice", { skip: skipJourneys, timeout: 120000 }, async (t) => {
  if (program.notReady(t)) return;
  const page = await openStored(["dismiss", "accept"]);
  await changeBuyer(page, "Ktoś Inny");
  await page.locator("#buttonreset").click();
  assert.deepEqual(page.seen, ["confirm"]);
  assert.equal(await page.evaluate(() => window.talvaneInvoiceForm.formData.c_name), "Ktoś Inny");
  await page.locator("#buttonreset").click();
  assert.deepEqual(page.seen, ["confirm", "confirm"]);
  assert.equal(await page.evaluate(() => window.talvaneInvoiceForm.formData.c_name), "Kowalski i Syn");
  assert.equal(await page.evaluate(() => window.talvaneInvoiceForm.changed), false);
  await page.close();
});

test("printing a changed invoice asks to save first and never prints an unsaved value", { skip: skipJourneys, timeout: 120000 }, async (t) => {
  if (program.notReady(t)) return;
  const page = await openStored(["dismiss", "accept"]);
  await changeBuyer(page, "Nabywca Po Zmianie");
  await page.locator("#buttonpdfprint").click();
  await page.waitForTimeout(300);
  assert.deepEqual(page.seen, ["confirm"]);
  assert.deepEqual(await page.evaluate(() => window.printed), []);
  assert.equal(await storedBuyer(), "Kowalski i Syn");

  await page.locator("#buttonpdfprint").click();
  await page.waitForFunction(() => window.printed.length === 1);
  assert.equal(await storedBuyer(), "Nabywca Po Zmianie");
  assert.equal(await page.evaluate(() => window.printed[0]), "/api/v1/invoice/" + stored.ID + "/pdf?inline=1");
  const printed = await printedText();
  assert.ok(printed.includes("Nabywca Po Zmianie"), printed);
  assert.ok(!printed.includes("Kowalski i Syn"), printed);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test("the KSeF export of a changed invoice asks to save first and exports nothing unsaved", { skip: skipJourneys, timeout: 120000 }, async (t) => {
  if (program.notReady(t)) return;
  const page = await openStored(["dismiss"]);
  const exports = [];
  page.on("request", (r) => r.url().endsWith("/ksef") && exports.push(r.url()));
  await changeBuyer(page, "Jeszcze Inny");
  await page.locator("#buttonksef").click();
  await page.waitForTimeout(300);
  assert.deepEqual(page.seen, ["confirm"]);
  assert.deepEqual(exports, []);
  assert.equal(await storedBuyer(), "Nabywca Po Zmianie");
  await page.close();
});

test("the printed document: net and gross per line, NIP labels, addresses as typed", { skip: skipJourneys, timeout: 120000 }, async (t) => {
  if (program.notReady(t)) return;
  const printed = await printedText();
  for (const part of ["Wartość", "netto", "brutto", "31,25 zł", "38,44 zł", "40,00 zł", "42,00 zł", "NIP: 6750000007", "NIP: 5261040828", "Rynek 1", "Długa 5"]) {
    assert.ok(printed.includes(part), part + " in\n" + printed);
  }
  assert.ok(!/ul\.\s*(Rynek|Długa)/.test(printed), printed);
  assert.ok(!printed.includes("Drukuj PDF") && !printed.includes("Usuń"), printed);
});

test("the document language is a setting of its own, apart from the interface language", { skip: skipJourneys, timeout: 120000 }, async (t) => {
  if (program.notReady(t)) return;
  const cases = [
    // interface, document, interface texts, document texts
    ["pl", "en", ["Drukuj PDF", "Aktualizuj Fakturę"], ["VAT invoice number", "Seller", "Buyer", "Net value", "Due in"]],
    ["en", "pl", ["Print PDF", "Update invoice"], ["Faktura VAT nr", "Sprzedawca", "Nabywca", "Wartość netto", "Termin", "słownie:"]],
    ["ua", "pl", ["Друкувати PDF"], ["Faktura VAT nr", "Sprzedawca", "Termin", "słownie:"]],
  ];
  for (const [ui, doc, uiTexts, docTexts] of cases) {
    const res = await program.api("/api/v1/settings/1", { json: { feature_language: ui, invoice_language: doc } });
    assert.equal(res.status, 200, JSON.stringify(res.body));
    const page = await openStored([]);
    await page.locator("#vatPositions .totalRow").waitFor();
    const body = plain(await page.locator("body").innerText());
    for (const text of [...uiTexts, ...docTexts]) assert.ok(body.includes(text), `${ui}/${doc}: ${text} in\n${body}`);
    assert.ok(!body.includes("Translation not found"), body);
    await page.close();
  }
  await program.api("/api/v1/settings/1", { json: { feature_language: "pl", invoice_language: "pl" } });
});
