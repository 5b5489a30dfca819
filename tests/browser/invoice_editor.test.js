// Writing an invoice against the real program: the buyer from the catalogue by NIP, a line from
// the product catalogue by name, a line typed by hand, live line values, the per-rate summary,
// the totals and the amount in words; saved, found in the list under its year, duplicated
// (with the next number; refused with the old one).
const { test } = require("node:test");
const assert = require("node:assert/strict");
const { useProgram, skipJourneys, plain, textOf, typeInto, formState } = require("./support/journey");

const program = useProgram();
const thisYear = String(new Date().getFullYear());

function localToday() {
  const now = new Date();
  return [now.getFullYear(), String(now.getMonth() + 1).padStart(2, "0"), String(now.getDate()).padStart(2, "0")].join("-");
}

function lineRow(page, n) {
  return page.locator("#invoicePositions tr", { has: page.locator(`[name="items[${n}].product_name"]`) });
}

test("a new invoice typed line by line shows live values, the VAT summary, totals and words, and is saved", { skip: skipJourneys, timeout: 180000 }, async (t) => {
  if (program.notReady(t)) return;
  for (const customer of [
    { name: "Kowalski i Syn", nip: "5261040828", postcode: "00-001", town: "Warszawa", address_1: "Długa 5", email: "biuro@kowalski.pl", customer_number: "K/0042" },
    { name: "Nowak", nip: "9990000008", postcode: "30-002", town: "Kraków", address_1: "Krótka 1" },
  ]) {
    assert.equal((await program.api("/api/v1/customer/", { json: customer })).status, 200);
  }
  const product = { name: "Konsultacja", unit: "godz.", price: "1000", vat_rate: "23" };
  assert.equal((await program.api("/api/v1/product/", { json: product })).status, 200);

  const page = await program.newPage();
  await page.goto(program.url + "/invoice/new");
  await page.locator('[name="items[0].product_name"]').waitFor();
  assert.equal(await page.locator("#buttonpdfprint").count(), 0);
  // Today's date and the defaults of an empty database.
  const state = () => formState(page);
  const start = await state();
  assert.equal(start.formData.invoice_date, localToday());
  assert.equal(start.formData.payment_type, "2");
  assert.equal(start.formData.due_payment_days, "14");
  assert.equal(start.formData.items.length, 1);

  for (const [name, value] of [
    ["invoice_town", "Kraków"], ["invoice_number", "FV/1"], ["me_name", "Quorvex Test"], ["me_postcode", "30-001"],
    ["me_town", "Kraków"], ["me_address_1", "Rynek 1"], ["me_nip", "6750000007"],
  ]) {
    await page.locator(`input[name="${name}"]`).fill(value);
  }

  // The buyer from the catalogue by the whole NIP.
  await typeInto(page, 'input[name="c_nip"]', "5261040828");
  await page.waitForFunction(() => document.querySelector('input[name="c_name"]').value === "Kowalski i Syn");
  const buyer = (await state()).formData;
  assert.deepEqual([buyer.c_postcode, buyer.c_town, buyer.c_address_1, buyer.c_email, buyer.c_customer_number], ["00-001", "Warszawa", "Długa 5", "biuro@kowalski.pl", "K/0042"]);
  assert.equal(await page.locator('input[name="c_customer_number"]').inputValue(), "K/0042");

  // The first line from the product catalogue by its name.
  await typeInto(page, 'input[name="items[0].product_name"]', "Konsultacja");
  await page.waitForFunction(() => window.Alpine.$data(document.querySelector("form")).formData.items[0].price === "1000");
  await page.waitForFunction(() => document.querySelector("#invoicePositions").innerText.replace(/\s/g, "").includes("1230,00zł"));
  assert.equal((await state()).formData.items[0].unit, "godz.");

  // The second line typed by hand, at the rate 0.
  await page.getByRole("button", { name: "Dodaj nową pozycję faktury" }).click();
  await page.locator('[name="items[1].product_name"]').waitFor();
  await page.locator('[name="items[1].product_name"]').fill("Opłata");
  await page.locator('[name="items[1].unit"]').fill("szt.");
  await typeInto(page, '[name="items[1].price"]', "4.5");
  await typeInto(page, '[name="items[1].vat_rate"]', "0");
  assert.match(plain(await lineRow(page, 1).innerText()), /4,50 zł/);

  const summary = plain(await page.locator("#vatPositions").innerText());
  for (const shown of ["1000,00 zł", "23 %", "230,00 zł", "1230,00 zł", "4,50 zł", "0 %", "1004,50 zł", "1234,50 zł"]) {
    assert.ok(summary.includes(shown), shown + " in the VAT summary:\n" + summary);
  }
  const totals = await state();
  assert.equal(totals.slownie, " jeden tysiąc dwieście trzydzieści cztery zł i pięćdziesiąt gr");
  assert.ok(plain(await page.locator("body").innerText()).includes("jeden tysiąc dwieście trzydzieści cztery zł i pięćdziesiąt gr"));

  // A live change of the quantity updates the line and the totals.
  await typeInto(page, '[name="items[0].quantity"]', "2");
  await page.waitForFunction(() => window.Alpine.$data(document.querySelector("form")).slownie.startsWith(" dwa tysiące czterysta sześćdziesiąt cztery zł"));
  await typeInto(page, '[name="items[0].quantity"]', "1");

  await page.getByRole("button", { name: "Dodaj Fakturę", exact: true }).click();
  await page.waitForURL(program.url + "/invoice");
  await page.waitForSelector("table.table-talvane >> text=FV/1");
  assert.equal(await page.evaluate(() => localStorage.getItem("invoices_years")), thisYear);
  assert.equal(await page.locator('select[name="year"]').inputValue(), thisYear);
  assert.match(plain(await page.locator("table.table-talvane").innerText()), /Kowalski i Syn/);

  const list = await program.api("/api/v1/invoice?year=" + thisYear);
  assert.equal(list.body.data.length, 1);
  const saved = list.body.data[0];
  assert.deepEqual([saved.subtotal, saved.vat, saved.total, saved.c_customer_number], ["1004.5", "230", "1234.5", "K/0042"]);
  assert.deepEqual(saved.items.map((l) => [l.product_name, l.quantity, l.price, l.vat_rate]), [
    ["Konsultacja", "1", "1000", "23"],
    ["Opłata", "1", "4.5", "0"],
  ]);
  assert.deepEqual(page.problems, []);
});

test("a duplicate keeps the lines, takes the next number, and is refused with the number of the original", { skip: skipJourneys, timeout: 180000 }, async (t) => {
  if (program.notReady(t)) return;
  const page = await program.newPage();
  await page.goto(program.url + "/invoice");
  const row = page.locator("table.table-talvane tr", { hasText: "FV/1" });
  await row.waitFor();
  await row.getByText("Duplikuj", { exact: true }).click();
  await page.waitForURL(/\/invoice\/new\?duplicate=\d+$/);
  await page.locator('[name="items[1].product_name"]').waitFor();
  // The lines show before the form has taken the next number: wait until it has loaded whole.
  await page.waitForFunction(() => window.Alpine.$data(document.querySelector("form")).loaded === true);
  const data = (await formState(page)).formData;
  // "FV/1" was typed by hand: the numbering "{n}/{YYYY}" starts its own sequence.
  assert.equal(data.invoice_number, "1/" + localToday().slice(0, 4));
  assert.equal(data.invoice_date, localToday());
  assert.deepEqual(data.items.map((l) => [l.product_name, "ID" in l]), [["Konsultacja", false], ["Opłata", false]]);

  await page.locator('input[name="invoice_number"]').fill("FV/1");
  await page.getByRole("button", { name: "Dodaj Fakturę", exact: true }).click();
  await page.waitForSelector("#invoice_number_error");
  assert.equal(await textOf(page, "#invoice_number_error"), "Ten numer faktury już istnieje.");

  await page.locator('input[name="invoice_number"]').fill("FV/2");
  await page.getByRole("button", { name: "Dodaj Fakturę", exact: true }).click();
  await page.waitForURL(program.url + "/invoice");
  await page.waitForSelector("table.table-talvane >> text=FV/2");
  const list = await program.api("/api/v1/invoice?year=" + thisYear);
  assert.deepEqual(list.body.data.map((i) => i.invoice_number).sort(), ["FV/1", "FV/2"]);
  assert.deepEqual(list.body.data.map((i) => i.total), ["1234.5", "1234.5"]);
});
