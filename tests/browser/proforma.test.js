// A proforma as the user meets it, with the keyboard in a 1366×768 window: chosen as the kind of a new
// document, numbered in its own series, typed with Polish decimal commas, marked in the list and found
// by the list's kind filter, printed as "Faktura proforma" that is "nie jest fakturą VAT", offering no
// issuing, payment or KSeF, and turned with "Wystaw fakturę" into the invoice with its lines, the two
// pages naming each other.
const { test } = require("node:test");
const assert = require("node:assert/strict");
const { useProgram, plain, fillInvoiceHeader, typeLine } = require("./support/journey");
const { pdfPages } = require("./support/pdf");

const program = useProgram({ printing: true });

async function setLanguage(lang) {
  const res = await program.api("/api/v1/settings/1", { json: { feature_language: lang } });
  assert.equal(res.status, 200, JSON.stringify(res.body));
}

function today() {
  const now = new Date();
  const pad = (n) => String(n).padStart(2, "0");
  return now.getFullYear() + "-" + pad(now.getMonth() + 1) + "-" + pad(now.getDate());
}

test("pl: a proforma typed with the keyboard is printed as one and turned into an invoice with one key", { timeout: 180000 }, async () => {
  await setLanguage("pl");
  const year = today().slice(0, 4);
  const page = await program.newPage();
  await page.setViewportSize({ width: 1366, height: 768 });
  await page.goto(program.url + "/invoice/new");
  await page.locator('[name="items[0].product_name"]').waitFor();
  await page.waitForFunction(() => window.talvaneInvoiceForm?.loaded === true);

  // The kind from the list with the keyboard: the number follows the proformas' own series.
  assert.deepEqual((await page.locator("#kind_ option").allInnerTexts()).map(plain),
    ["Faktura", "Faktura proforma (nie jest fakturą VAT)"]);
  await page.locator("#kind_").focus();
  await page.keyboard.press("ArrowDown");
  await page.waitForFunction(() => String(window.talvaneInvoiceForm.formData.invoice_number).startsWith("PRO/"));
  const number = await page.locator('input[name="invoice_number"]').inputValue();
  assert.equal(number, `PRO/1/${year}`);
  assert.match(plain(await page.locator('label[for="invoice_number"]').innerText()), /Faktura proforma nr/);
  await fillInvoiceHeader(page, number);
  // 2 × 1 234,50 zł at 23 %: 2469,00 net, 567,87 VAT, 3036,87 gross.
  await typeLine(page, 0, { name: "Projekt strony", quantity: "2", price: "1 234,50", rate: "23" });
  await page.locator('#invoice_html button[type="submit"]').focus();
  await page.keyboard.press("Enter");
  await page.waitForURL(program.url + "/invoice");

  // The list marks the proforma, owes nothing for it, and its kind filter finds it.
  const row = page.locator("tr", { has: page.locator(`a:text-is("${number}")`) });
  await row.waitFor();
  assert.equal(await row.locator(".proformaMark").count(), 1);
  assert.equal(await row.locator(".ksef-state .badge").count(), 0);
  assert.equal(plain(await row.locator(".payment-state").innerText()).trim(), "");
  assert.match(plain(await page.locator("#owed").innerText()), /Pozostało do zapłaty: 0,00 zł/);
  await page.locator("#kindFilter").focus();
  for (let i = 0; i < 3; i++) await page.keyboard.press("ArrowDown");
  await page.waitForFunction(() => new URLSearchParams(window.location.search).get("kind") === "PRO" ||
    document.querySelector("#kindFilter").value === "PRO");
  await page.waitForFunction(() => [...document.querySelectorAll("tbody tr")].length === 1);

  const stored = (await program.api(`/api/v1/invoice?year=${year}&kind=PRO`)).body.data.find((i) => i.invoice_number === number);
  assert.ok(stored, "the proforma was stored");
  assert.equal(stored.kind, "PRO");
  assert.equal(stored.total, "3036.87");
  assert.equal(stored.payment_state, "none");

  // Printed as a proforma, which says it is not a VAT invoice and what it asks to be paid.
  const pdf = await program.api(`/api/v1/invoice/${stored.ID}/pdf`, { binary: true });
  assert.equal(pdf.status, 200);
  const printed = plain(pdfPages(pdf.body).join("\n")).replace(/\s+/g, " ");
  for (const shown of [`Faktura proforma nr ${number}`, "nie jest fakturą VAT", "Do zapłaty: 3036,87 zł",
    "trzy tysiące trzydzieści sześć zł i osiemdziesiąt siedem gr"]) {
    assert.ok(printed.includes(shown), `${shown} in ${printed}`);
  }

  // The proforma's page: no issuing, payments or KSeF; "Wystaw fakturę" from the keyboard.
  await page.goto(program.url + "/invoice/" + stored.ID);
  await page.locator("#proformaBadge").waitFor();
  assert.equal(plain(await page.locator("#proformaBadge").innerText()), "Faktura proforma – nie jest fakturą VAT");
  assert.equal(await page.locator("#buttonissue").count(), 0);
  assert.equal(await page.locator("#paymentBox").isVisible(), false);
  await page.waitForFunction(() => document.getElementById("ksefSend")?.hidden === true);
  assert.equal(await page.locator("#buttonksef").isVisible(), false);
  const expected = (await program.api(`/api/v1/invoice/next-number?date=${today()}`)).body.invoice_number;
  await page.locator("#buttonfromproforma").focus();
  await page.keyboard.press("Enter");
  await page.waitForURL(new RegExp(`/invoice/(?!${stored.ID}$)\\d+$`));
  const madeId = Number(new URL(page.url()).pathname.split("/").pop());

  // The invoice made: the next invoice number, the proforma's lines and buyer, and the link back.
  const made = (await program.api(`/api/v1/invoice/${madeId}`)).body.data;
  assert.equal(made.kind, "VAT");
  assert.equal(made.invoice_number, expected);
  assert.equal(made.proforma_id, stored.ID);
  assert.equal(made.total, "3036.87");
  const lines = (invoice) => invoice.items.map((l) => [l.product_name, l.unit, l.quantity, l.price, l.vat_rate]);
  const proformaNow = (await program.api(`/api/v1/invoice/${stored.ID}`)).body.data;
  assert.deepEqual(lines(made), lines(proformaNow));
  assert.equal(made.items[0].product_name, "Projekt strony");
  assert.equal(made.c_name, "Kowalski i Syn");
  await page.locator("#fromProforma a").waitFor();
  await page.waitForFunction((n) => document.querySelector("#fromProforma a").textContent === n, number);
  assert.equal(await page.locator("#buttonissue").count(), 1);
  assert.equal(await page.locator("#paymentBox").isVisible(), true);

  // Back on the proforma: the invoice made is named, and it cannot be made twice.
  await page.locator("#fromProforma a").focus();
  await page.keyboard.press("Enter");
  await page.waitForURL(program.url + "/invoice/" + stored.ID);
  await page.waitForFunction((n) => document.querySelector("#madeInvoice a")?.textContent === n, expected);
  assert.equal(await page.locator("#buttonfromproforma").count(), 0);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test("en: the proforma's page speaks English", { timeout: 60000 }, async () => {
  await setLanguage("en");
  const list = (await program.api(`/api/v1/invoice?year=${today().slice(0, 4)}&kind=PRO`)).body.data;
  assert.equal(list.length, 1);
  const page = await program.newPage();
  await page.setViewportSize({ width: 1366, height: 768 });
  await page.goto(program.url + "/invoice/" + list[0].ID);
  await page.locator("#proformaBadge").waitFor();
  assert.equal(plain(await page.locator("#proformaBadge").innerText()), "Proforma invoice – not a VAT invoice");
  await page.locator("#madeInvoice a").waitFor();
  assert.match(plain(await page.locator("#madeInvoice").innerText()), /^Invoice made /);
  await page.goto(program.url + "/invoice/new?kind=PRO");
  await page.waitForFunction(() => window.talvaneInvoiceForm?.loaded === true);
  assert.equal(await page.locator("#kind_").inputValue(), "PRO");
  assert.match(await page.locator('input[name="invoice_number"]').inputValue(), /^PRO\/2\//);
  assert.deepEqual(page.problems, []);
  await page.close();
  await setLanguage("pl");
});
