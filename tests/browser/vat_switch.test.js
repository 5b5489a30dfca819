// The VAT switch against the real program: turned off on the settings page (which returns with
// its success message), the invoice form has no sale date, no VAT column and no VAT summary, and
// shows the exemption notice with the total in words under the lines; the product list hides
// its VAT column.
const { test } = require("node:test");
const assert = require("node:assert/strict");
const { useProgram, skipJourneys, plain, typeInto, formState, invoiceFixture } = require("./support/journey");

const program = useProgram();
let storedVatInvoice;

test("with the VAT switch off an invoice is a plain invoice with the exemption notice", { skip: skipJourneys, timeout: 180000 }, async (t) => {
  if (program.notReady(t)) return;
  // A VAT invoice stored while the switch was on.
  const stored = await program.api("/api/v1/invoice/", { json: invoiceFixture({ invoice_number: "FV/VAT/1",
    items: [{ product_name: "Konsultacja", unit: "godz.", quantity: "1.5", price: "3.33", vat_rate: "23" }] }) });
  assert.equal(stored.status, 200, JSON.stringify(stored.body));
  storedVatInvoice = stored.body.data;
  const page = await program.newPage();
  await page.goto(program.url + "/settings/1");
  const vatChoice = page.locator('select[name="feature_vat"]');
  await page.getByText("TAK", { exact: true }).filter({ visible: true }).first().click();
  await vatChoice.waitFor();
  await vatChoice.selectOption("false");
  await page.getByRole("button", { name: "Aktualizuj Ustawienia" }).click();
  await page.waitForURL(/\/settings\/1\?msgok=/);
  assert.equal(plain(await page.locator(".alert-success").innerText()).trim(), "Ustawienia zostały zaktualizowane");
  assert.equal((await program.api("/api/v1/settings/1")).body.data.feature_vat, "false");

  await page.goto(program.url + "/invoice/new");
  await page.locator('[name="items[0].product_name"]').waitFor();
  assert.equal(await page.evaluate(() => window.talvane_feature_vat), false);
  assert.equal(await page.locator('[name="sell_date"]').count(), 0);
  assert.equal(await page.locator("#vatPositions").count(), 0);
  assert.equal(await page.locator('[name="items[0].vat_rate"]:visible').count(), 0);
  const head = plain(await page.locator("#invoicePositions tr.header").innerText());
  assert.ok(!head.includes("Stawka VAT"), head);
  const body = plain(await page.locator("body").innerText());
  // The exemption basis of the seller's profile (by default the small business exemption).
  assert.equal(plain(await page.locator(".exemptionNotice").innerText()).trim(),
    "Sprzedawca zwolniony z podatku od towarów i usług na podstawie: art. 113 ust. 1 ustawy z dnia 11 marca 2004 r. o podatku od towarów i usług");
  assert.ok(body.includes("Faktura nr"), "plain invoice heading");

  await page.locator('[name="items[0].product_name"]').fill("Usługa");
  await typeInto(page, '[name="items[0].quantity"]', "3");
  await typeInto(page, '[name="items[0].price"]', "10");
  await page.waitForFunction(() => document.body.innerText.includes(" trzydzieści zł"));
  const data = await formState(page);
  assert.equal(data.formData.invoice_vat, "false");
  assert.equal(data.total, "30.00");
  assert.equal(data.total_vat, "0.00");
  assert.equal(data.slownie, " trzydzieści zł");
  assert.ok(plain(await page.locator("body").innerText()).includes("słownie: trzydzieści zł") ||
    plain(await page.locator("body").innerText()).includes("słownie:  trzydzieści zł"));

  await program.api("/api/v1/product/", { json: { name: "Kawa", unit: "kg", price: "12", vat_rate: "23" } });
  await page.goto(program.url + "/product");
  await page.waitForSelector("table.table-talvane >> text=Kawa");
  const table = plain(await page.locator("table.table-talvane").innerText());
  assert.ok(!/stawka vat/i.test(table), table);
  assert.ok(!table.includes("23 %"), table);
  assert.deepEqual(page.problems, []);
});

test("a stored VAT invoice is shown with its VAT whatever the switch says now", { skip: skipJourneys, timeout: 180000 }, async (t) => {
  if (program.notReady(t)) return;
  assert.equal((await program.api("/api/v1/settings/1")).body.data.feature_vat, "false");
  const page = await program.newPage();
  await page.goto(program.url + "/invoice/" + storedVatInvoice.ID);
  await page.locator("#vatPositions .totalRow").waitFor();
  assert.equal(await page.evaluate(() => window.talvane_feature_vat), false);
  const heading = plain(await page.locator(".invoiceNumber").innerText());
  assert.ok(heading.includes("Faktura VAT nr"), heading);
  const totalRow = plain(await page.locator("#vatPositions .totalRow").innerText());
  for (const shown of ["5,00 zł", "1,15 zł", "6,15 zł"]) assert.ok(totalRow.includes(shown), shown + " in " + totalRow);
  assert.deepEqual([storedVatInvoice.subtotal, storedVatInvoice.vat, storedVatInvoice.total], ["5", "1.15", "6.15"]);
  const head = plain(await page.locator("#invoicePositions thead tr.header").innerText());
  assert.ok(head.includes("Stawka VAT") && head.includes("Wartość brutto"), head);
  assert.equal(await page.locator(".exemptionNotice").count(), 0);
  assert.deepEqual(page.problems, []);
});
