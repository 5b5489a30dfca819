// Amounts typed with the keyboard into a new invoice, as Polish users type them, in the Polish and
// the English interface: what the page shows (line values, the per-rate summary, the totals) is what
// the server stores, to the grosz, for any set of lines; the summary stays right after tabbing
// through every field; quantities with decimals and a price of 0 are saved as typed.
const { test } = require("node:test");
const assert = require("node:assert/strict");
const { useProgram, skipJourneys, plain, formState, fillInvoiceHeader, typeLine, groszeShown } = require("./support/journey");

const program = useProgram();
const thisYear = String(new Date().getFullYear());

async function setLanguage(lang) {
  const res = await program.api("/api/v1/settings/1", { json: { feature_language: lang } });
  assert.equal(res.status, 200, JSON.stringify(res.body));
}

async function newInvoice(number) {
  const page = await program.newPage();
  await page.goto(program.url + "/invoice/new");
  await page.locator('[name="items[0].product_name"]').waitFor();
  await page.waitForFunction(() => window.talvaneInvoiceForm?.loaded === true);
  await fillInvoiceHeader(page, number);
  return page;
}

async function saveAndFetch(page, number) {
  await page.locator('#invoice_html button[type="submit"]').click();
  await page.waitForURL(program.url + "/invoice");
  const list = await program.api("/api/v1/invoice?year=" + thisYear);
  const stored = list.body.data.find((i) => i.invoice_number === number);
  assert.ok(stored, number + " stored");
  return stored;
}

const money = (text) => Number(text).toFixed(2);

for (const lang of ["pl", "en"]) {
  test(`"2,5" × "12,50" at 23 % typed in the ${lang} interface shows and saves 31.25 / 7.19 / 38.44`, { skip: skipJourneys, timeout: 180000 }, async (t) => {
    if (program.notReady(t)) return;
    await setLanguage(lang);
    const number = "KB/" + lang;
    const page = await newInvoice(number);
    await typeLine(page, 0, { name: "Usługa " + lang, quantity: "2,5", price: "12,50", rate: "23" });
    const row = page.locator("#invoicePositions tbody tr").first();
    assert.equal(groszeShown(await row.locator(".lineNet").innerText()), 3125n);
    assert.equal(groszeShown(await row.locator(".lineGross").innerText()), 3844n);
    const total = page.locator("#vatPositions .totalRow td");
    assert.deepEqual(await Promise.all([1, 3, 4].map(async (i) => groszeShown(await total.nth(i).innerText()))), [3125n, 719n, 3844n]);
    assert.equal(plain(await page.locator(".inWords").first().innerText()).trim(), "słownie: trzydzieści osiem zł i czterdzieści cztery gr");

    const stored = await saveAndFetch(page, number);
    assert.deepEqual([stored.items[0].quantity, stored.items[0].price, stored.items[0].vat_rate], ["2.5", "12.5", "23"]);
    assert.deepEqual([stored.subtotal, stored.vat, stored.total], ["31.25", "7.19", "38.44"]);
    assert.deepEqual(page.problems, []);
    await page.close();
  });
}

for (const lang of ["pl", "en"]) test(`in the ${lang} interface, for any set of lines the page's totals are the stored totals, and tabbing never doubles the summary`, { skip: skipJourneys, timeout: 600000 }, async (t) => {
  if (program.notReady(t)) return;
  await setLanguage(lang);
  const sets = [
    ["rounding-prone prices", [
      { quantity: "1,5", price: "3,33", rate: "23" },
      { quantity: "3", price: "0,10", rate: "5" },
      { quantity: "0,333", price: "0,99", rate: "5" },
      { quantity: "7", price: "1,15", rate: "23" },
    ]],
    ["mixed rates and zw", [
      { quantity: "3", price: "19,99", rate: "8" },
      { quantity: "1", price: "1 000,00", zw: true },
      { quantity: "2", price: "0,99", rate: "23" },
      { quantity: "7", price: "1,15", rate: "7" },
      { quantity: "1", price: "10", rate: "0" },
    ]],
    ["large amounts with thousands separators", [
      { quantity: "1 234,5678", price: "98 765,43", rate: "23" },
      { quantity: "0,0001", price: "0,01", rate: "23" },
    ]],
  ];
  for (const [what, lines] of sets) {
    const number = "SET/" + lang + "/" + what.split(" ")[0];
    const page = await newInvoice(number);
    // Names of their own, so that no catalogue product fills a line.
    for (const [n, line] of lines.entries()) await typeLine(page, n, { name: `${what} ${lang} ${n}`, ...line });

    // Tab through every field of the form, then read the summary afresh.
    await page.locator('input[name="invoice_town"]').focus();
    const fields = await page.locator("#invoice_html form input, #invoice_html form select, #invoice_html form textarea, #invoice_html form button").count();
    for (let i = 0; i < fields; i++) await page.keyboard.press("Tab");
    const rows = await page.locator("#vatPositions tr.rateRow").evaluateAll((trs) => trs.map((tr) => Array.from(tr.cells).map((c) => c.innerText)));
    const rates = new Set(lines.map((l) => (l.zw ? "zw" : l.rate)));
    assert.equal(rows.length, rates.size, what + ": one summary row per rate\n" + JSON.stringify(rows));
    const totalCells = await page.locator("#vatPositions .totalRow td").evaluateAll((tds) => tds.map((td) => td.innerText));
    const sum = (i) => rows.reduce((acc, r) => acc + (groszeShown(r[i]) ?? 0n), 0n);
    assert.deepEqual([sum(1), sum(3), sum(4)], [1, 3, 4].map((i) => groszeShown(totalCells[i])), what + ": the rows add up to the total row");
    for (const r of rows) assert.equal((groszeShown(r[1]) ?? 0n) + (groszeShown(r[3]) ?? 0n), groszeShown(r[4]), what + ": net + VAT = gross in " + r);

    const shown = await formState(page);
    const stored = await saveAndFetch(page, number);
    assert.deepEqual([money(stored.subtotal), money(stored.vat), money(stored.total)], [shown.total_netto, shown.total_vat, shown.total], what);
    assert.equal(groszeShown(totalCells[4]), BigInt(shown.total.replace(".", "")), what + ": the total row shows the total");
    assert.deepEqual(page.problems, [], what);
    await page.close();
  }
});

test("quantities 1.5 and 0.333, a four-decimal quantity and a price of 0 are accepted and saved as typed", { skip: skipJourneys, timeout: 180000 }, async (t) => {
  if (program.notReady(t)) return;
  await setLanguage("pl");
  const number = "DEC/1";
  const page = await newInvoice(number);
  const lines = [
    { name: "Półtorej", quantity: "1,5", price: "10", rate: "23" },
    { name: "Trzecia część", quantity: "0.333", price: "3", rate: "8" },
    { name: "Gratis", quantity: "2", price: "0", rate: "23" },
    { name: "Dokładna", quantity: "1234,5678", price: "1", rate: "23" },
  ];
  for (const [n, line] of lines.entries()) await typeLine(page, n, line);
  // No input holds a step or a minimum that the browser would enforce.
  const constrained = await page.locator("#invoicePositions input[step], #invoicePositions input[min], #invoicePositions input[type=number]").count();
  assert.equal(constrained, 0);
  assert.equal(await page.locator(".numberProblem:not(:empty)").count(), 0);
  const stored = await saveAndFetch(page, number);
  assert.deepEqual(stored.items.map((l) => [l.product_name, l.quantity, l.price]), [
    ["Półtorej", "1.5", "10"], ["Trzecia część", "0.333", "3"], ["Gratis", "2", "0"], ["Dokładna", "1234.5678", "1"],
  ]);
  const again = await program.api("/api/v1/invoice/" + stored.ID);
  assert.equal(again.body.data.items[3].quantity, "1234.5678");
  await page.close();
});

test("a typed value the page cannot read gets a field message and is never sent", { skip: skipJourneys, timeout: 180000 }, async (t) => {
  if (program.notReady(t)) return;
  const number = "BAD/1";
  const page = await newInvoice(number);
  await typeLine(page, 0, { name: "Usługa", quantity: "1,23456", price: "12,505", rate: "" });
  const messages = await page.locator(".numberProblem").evaluateAll((els) => els.map((e) => e.textContent).filter(Boolean));
  assert.deepEqual(messages, ["Najwyżej cyfr po przecinku: 4", "Najwyżej cyfr po przecinku: 2", "Podaj stawkę VAT"]);
  const posts = [];
  page.on("request", (r) => r.method() === "POST" && posts.push(r.url()));
  await page.locator('#invoice_html button[type="submit"]').click();
  await page.waitForTimeout(300);
  assert.deepEqual(posts, []);
  assert.equal(page.url(), program.url + "/invoice/new");
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute("name")), "items[0].quantity");
  await page.close();
});
