// Correction invoices as the user meets them: the PDF of each kind of correction read back with
// pdftotext (the reason, the corrected invoice, the rows as they were and are, the differences and
// the amount to pay or to return in words), then the journey from an issued invoice's "Korekta"
// button through the prefilled form to the list, which shows the correction under its invoice and
// the invoice's total after it.
const { test } = require("node:test");
const assert = require("node:assert/strict");
const { useProgram, invoiceFixture, plain } = require("./support/journey");
const { pdfPages } = require("./support/pdf");

const program = useProgram({ printing: true });

function line(name, quantity, price, rate) {
  return { product_name: name, unit: "szt.", quantity, price, vat_rate: rate, zw: false };
}

// Nets 200 + 50 at 23 % and 30 at 8 %: 339,90 zł in all.
const base = {
  invoice_date: "2026-03-07",
  sell_date: "2026-03-07",
  items: [line("Usługa A", "2", "100", "23"), line("Towar B", "1", "50", "23"), line("Towar C", "3", "10", "8")],
};

async function issuedInvoice(number) {
  const created = await program.api("/api/v1/invoice", { json: invoiceFixture({ ...base, invoice_number: number }) });
  assert.equal(created.status, 200, JSON.stringify(created.body));
  const issued = await program.api(`/api/v1/invoice/${created.body.data.ID}/issue`, { method: "POST", json: {} });
  assert.equal(issued.status, 200, JSON.stringify(issued.body));
  return issued.body.data;
}

// The lines of an invoice as they stand, each naming the line it replaces.
function sameLines(invoice) {
  return invoice.items.map(({ ID, ...rest }) => ({ ...rest, corrected_line: ID }));
}

async function correct(invoice, body) {
  const res = await program.api(`/api/v1/invoice/${invoice.ID}/correction`, {
    method: "POST",
    json: { correction_type: 2, invoice_date: "2026-04-01", ...body },
  });
  assert.equal(res.status, 200, JSON.stringify(res.body));
  return res.body.data;
}

const edited = (edit) => (invoice) => {
  const items = sameLines(invoice);
  edit(items);
  return { items };
};

const cases = [
  { title: "price down on one line", reason: "Rabat po reklamacji", changes: edited((items) => { items[0].price = "90"; }),
    total: "-24.6", differences: ["-20,00 zł", "-4,60 zł", "-24,60 zł"], direction: "Do zwrotu: 24,60 zł",
    words: "dwadzieścia cztery zł i sześćdziesiąt gr" },
  { title: "quantity returned", reason: "Zwrot 2 szt. towaru C", changes: edited((items) => { items[2].quantity = "1"; }),
    total: "-21.6", differences: ["-20,00 zł", "-1,60 zł", "-21,60 zł"], direction: "Do zwrotu: 21,60 zł",
    words: "dwadzieścia jeden zł i sześćdziesiąt gr" },
  { title: "a rate changed from 23 to 8", reason: "Błędna stawka VAT", changes: edited((items) => { items[1].vat_rate = "8"; }),
    total: "-7.5", differences: ["-11,50 zł", "4,00 zł", "-7,50 zł"], direction: "Do zwrotu: 7,50 zł",
    words: "siedem zł i pięćdziesiąt gr" },
  { title: "a line removed", reason: "Towar B nie został dostarczony", changes: edited((items) => { items.splice(1, 1); }),
    total: "-61.5", differences: ["-50,00 zł", "-11,50 zł", "-61,50 zł"], direction: "Do zwrotu: 61,50 zł",
    words: "sześćdziesiąt jeden zł i pięćdziesiąt gr" },
  { title: "a line added", reason: "Pominięta usługa dojazdu", changes: edited((items) => { items.push(line("Dojazd", "1", "40", "8")); }),
    total: "43.2", differences: ["40,00 zł", "3,20 zł", "43,20 zł"], direction: "Do zapłaty: 43,20 zł",
    words: "czterdzieści trzy zł i dwadzieścia gr", onlyAdded: true },
  { title: "the buyer's address corrected", reason: "Błędny adres nabywcy",
    changes: () => ({ c_address_1: "Piotrkowska 100" }), total: "0", differences: [], buyerBefore: "Długa 5" },
];

async function pdfText(invoice) {
  const res = await program.api(`/api/v1/invoice/${invoice.ID}/pdf`, { binary: true });
  assert.equal(res.status, 200, res.body.toString());
  return plain(pdfPages(res.body).join("\n")).replace(/\s+/g, " ");
}

for (const [index, c] of cases.entries()) {
  test(`the PDF of a correction (${c.title}) shows the reason, the rows and the differences`, { timeout: 120000 }, async () => {
    const invoice = await issuedInvoice(`FV/P${index + 1}/2026`);
    const correction = await correct(invoice, { reason: c.reason, ...c.changes(invoice) });
    assert.equal(correction.kind, "KOR");
    assert.equal(Number(correction.total), Number(c.total));

    const text = await pdfText(correction);
    assert.ok(text.includes(`Faktura korygująca nr ${correction.invoice_number}`), text);
    assert.ok(text.includes(`Dotyczy faktury nr ${invoice.invoice_number} z dnia 7.03.2026`), text);
    assert.ok(text.includes(`Przyczyna korekty: ${c.reason}`), text);
    for (const amount of c.differences) assert.ok(text.includes(amount), `${amount} in ${text}`);
    if (c.direction) {
      assert.ok(text.includes(c.direction), text);
      assert.ok(text.includes("jest") && text.includes("było") !== Boolean(c.onlyAdded), text);
      assert.ok(text.includes(`słownie: ${c.words}`), text);
    } else {
      assert.ok(!text.includes("Do zapłaty") && !text.includes("Do zwrotu"), text);
      assert.ok(text.includes(`Nabywca przed korektą: Kowalski i Syn, ${c.buyerBefore}`), text);
    }
  });
}

test("the PDF of a correction of a correction starts from the state after the first one", { timeout: 120000 }, async () => {
  const invoice = await issuedInvoice("FV/P9/2026");
  const first = await correct(invoice, { reason: "Rabat", ...edited((items) => { items[0].price = "90"; })(invoice) });
  const second = await correct(first, { reason: "Dalszy rabat", ...edited((items) => { items[0].price = "80"; })(first) });
  assert.equal(second.corrected_id, first.ID);
  const text = await pdfText(second);
  assert.ok(text.includes(`Dotyczy faktury nr ${first.invoice_number}`), text);
  assert.ok(/było .*Usługa A .* 90,00 zł/.test(text), text);
  assert.ok(/jest .*Usługa A .* 80,00 zł/.test(text), text);
  assert.ok(text.includes("Do zwrotu: 24,60 zł"), text);
});

test("Korekta on an issued invoice opens a prefilled form; the saved correction shows under its invoice with the total after it", { timeout: 180000 }, async () => {
  const invoice = await issuedInvoice("FV/J1/2026");
  const page = await program.newPage();
  try {
    await page.goto(`${program.url}/invoice/${invoice.ID}`);
    await page.locator("#buttoncorrection").click();
    await page.waitForURL(`**/correction/${invoice.ID}`);
    const lines = page.locator("tr.correctionLine");
    await lines.nth(2).waitFor();
    assert.equal(await lines.count(), 3);
    assert.equal(await lines.nth(0).locator("input[name$='.product_name']").inputValue(), "Usługa A");
    assert.equal(await lines.nth(2).locator("input[name$='.quantity']").inputValue(), "3");
    assert.equal(await page.locator("input[name=c_name]").inputValue(), "Kowalski i Syn");
    assert.equal(await page.locator("#correctedNumber").innerText(), "FV/J1/2026");

    // Nothing changed and no reason: the form says why it was refused, and nothing is stored.
    await page.locator("#saveCorrection").click();
    await page.locator("#correctionErrors li").first().waitFor();
    const refusal = await page.locator("#correctionErrors").innerText();
    assert.match(refusal, /Pole Przyczyna korekty jest wymagane\./);

    await page.locator("#reason").fill("Zwrot towaru B i rabat na usługę");
    await lines.nth(0).locator("input[name$='.price']").fill("90");
    await lines.nth(1).locator(".removeLine").click();
    assert.equal(await lines.count(), 2);
    await page.locator("#saveCorrection").click();
    await page.waitForURL((url) => /\/invoice\/\d+$/.test(url.pathname) && !url.pathname.endsWith(`/${invoice.ID}`));
    await page.locator("#correctionBadge").waitFor();
    assert.match(await page.locator("#correctionBadge").innerText(), /Faktura korygująca → FV\/J1\/2026/);

    // -24,60 zł and -61,50 zł: 253,80 zł of 339,90 zł are due.
    const stored = await program.api(`/api/v1/invoice/${invoice.ID}`);
    assert.equal(Number(stored.body.data.effective_total), 253.8);
    const overpaid = await program.api(`/api/v1/invoice/${invoice.ID}/payment`, { method: "PUT", json: { paid_amount: "339.90" } });
    assert.equal(overpaid.status, 400, JSON.stringify(overpaid.body));
    const paid = await program.api(`/api/v1/invoice/${invoice.ID}/payment`, { method: "PUT", json: { paid_amount: "253.80" } });
    assert.equal(paid.body.data.payment_state, "paid");

    await page.goto(`${program.url}/invoice`);
    const row = page.locator("tr", { hasText: "FV/J1/2026" }).first();
    await row.waitFor();
    assert.match(plain(await row.innerText()), /Po korektach: 253,80 zł/);
    assert.match(plain(await row.innerText()), /zapłacona/);
    const next = row.locator("xpath=following-sibling::tr[1]");
    assert.equal(await next.getAttribute("class"), "correctionRow");
    assert.match(plain(await next.innerText()), /Korekta KOR\/\d+\/2026/);
    assert.match(plain(await next.innerText()), /-86,10 zł/);
    assert.deepEqual(page.problems, []);
  } finally {
    await page.close();
  }
});

test("a discount on the whole invoice lowers every price of the correction form to the grosz", { timeout: 120000 }, async () => {
  const invoice = await issuedInvoice("FV/J2/2026");
  const page = await program.newPage();
  try {
    await page.goto(`${program.url}/correction/${invoice.ID}`);
    const lines = page.locator("tr.correctionLine");
    await lines.nth(2).waitFor();
    const cases = [["100", 10, "90.00"], ["10.10", 3, "9.80"], ["0.01", 50, "0.01"], ["19.99", 12.5, "17.49"]];
    for (const [price, percent, expected] of cases) {
      const result = await page.evaluate(async ([p, q]) => (await import("/assets/talvane-correction.js")).discounted(p, q), [price, percent]);
      assert.equal(result, expected, `${price} less ${percent} %`);
    }
    await page.locator("#reason").fill("Rabat 10 % na całą fakturę");
    await page.locator("#discount").fill("10");
    await page.locator("#applyDiscount").click();
    const prices = [];
    for (let i = 0; i < 3; i++) prices.push(await lines.nth(i).locator("input[name$='.price']").inputValue());
    // Shown as Polish users write them.
    assert.deepEqual(prices, ["90,00", "45,00", "9,00"]);
    await page.locator("#saveCorrection").click();
    await page.locator("#correctionBadge").waitFor();
    const list = await program.api("/api/v1/invoice/" + invoice.ID);
    // 339,90 zł less 10 %: 305,91 zł (nets 225 at 23 % and 27 at 8 %).
    assert.equal(Number(list.body.data.effective_total), 305.91);
    assert.deepEqual(page.problems, []);
  } finally {
    await page.close();
  }
});
