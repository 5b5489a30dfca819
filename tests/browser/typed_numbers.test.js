// Amounts typed the Polish way outside the invoice editor, with the keyboard only, in Polish and in
// English: the payment box takes "2 000,00", the correction form shows its prices in the page's
// language and takes "1 234,50" (or "1234.50" in English), and every refusal is shown beside its field, naming
// the field in the user's language.
const { test } = require("node:test");
const assert = require("node:assert/strict");
const { useProgram, plain, invoiceFixture, fillInvoiceHeader } = require("./support/journey");

const program = useProgram();

const texts = {
  pl: {
    paid: "2 000,00",
    shownPrice: "2 000,00",
    typedPrice: "1 234,50",
    tooMuch: "Pole Kwota wpłaty nie może przekroczyć kwoty do zapłaty: 460,00 zł.",
    places: "Najwyżej cyfr po przecinku: 2",
    reason: "Pole Przyczyna korekty jest wymagane.",
    lineName: "Pole Nazwa(rodzaj) towaru lub usługi jest wymagane.",
    paidShown: /Zapłacono: 2000,00 zł/,
  },
  en: {
    paid: "2000.00",
    shownPrice: "2000.00",
    typedPrice: "1234.50",
    tooMuch: "Field Amount paid must not exceed the amount due: 460,00 zł.",
    places: "At most decimal places: 2",
    reason: "Field Reason for the correction is required.",
    lineName: "Field Name (kind) of goods or service is required.",
    paidShown: /Already paid: 2000,00 zł/,
  },
};

async function setLanguage(lang) {
  const res = await program.api("/api/v1/settings/1", { json: { feature_language: lang } });
  assert.equal(res.status, 200, JSON.stringify(res.body));
}

// One line of 2000 zł at 23 %: 2460 zł in all.
async function issuedInvoice(number) {
  const items = [{ product_name: "Usługa", unit: "szt.", quantity: "1", price: "2000", vat_rate: "23" }];
  const created = await program.api("/api/v1/invoice", { json: invoiceFixture({ invoice_number: number, invoice_date: "2026-03-07", sell_date: "2026-03-07", items }) });
  assert.equal(created.status, 200, JSON.stringify(created.body));
  const issued = await program.api(`/api/v1/invoice/${created.body.data.ID}/issue`, { method: "POST", json: {} });
  assert.equal(issued.status, 200, JSON.stringify(issued.body));
  return issued.body.data;
}

// Goes to a field and replaces its text with the keyboard.
async function typeOver(page, selector, text) {
  await page.locator(selector).focus();
  await page.keyboard.press("Control+A");
  await page.keyboard.type(text);
}

for (const lang of ["pl", "en"]) {
  const T = texts[lang];

  test(`${lang}: the payment box takes an amount typed the Polish way and names its field in a refusal`, { timeout: 120000 }, async () => {
    await setLanguage(lang);
    const invoice = await issuedInvoice(`FV/P-${lang}/2026`);
    const page = await program.newPage();
    await page.setViewportSize({ width: 1366, height: 768 });
    await page.goto(`${program.url}/invoice/${invoice.ID}`);
    await page.locator('#paymentBox [name="paid_amount"]').waitFor();

    // Too many decimals: the field says so and nothing is sent.
    await typeOver(page, '#paymentBox [name="paid_amount"]', "12,345");
    assert.equal(plain(await page.locator("#paymentBox .numberProblem").innerText()), T.places);
    await page.locator("#buttonpay").focus();
    await page.keyboard.press("Enter");
    await page.waitForTimeout(300);
    assert.equal((await program.api(`/api/v1/invoice/${invoice.ID}`)).body.data.paid_amount, "0");

    await typeOver(page, '#paymentBox [name="paid_amount"]', T.paid);
    await page.locator("#buttonpay").focus();
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.querySelector('#paymentBox [name="paid_amount"]').value === "");
    assert.equal((await program.api(`/api/v1/invoice/${invoice.ID}`)).body.data.paid_amount, "2000");
    assert.match(plain(await page.locator(".invoice-status").innerText()), T.paidShown);

    // More than is still owed: refused beside the field, in the user's language.
    await typeOver(page, '#paymentBox [name="paid_amount"]', "500");
    await page.locator("#buttonpay").focus();
    await page.keyboard.press("Enter");
    await page.locator("#paid_amount_error").waitFor();
    assert.equal(plain(await page.locator("#paid_amount_error").innerText()), T.tooMuch);
    assert.equal((await program.api(`/api/v1/invoice/${invoice.ID}`)).body.data.paid_amount, "2000");
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  test(`${lang}: the correction form shows prices in the page's language and takes "1 234,50"`, { timeout: 120000 }, async () => {
    await setLanguage(lang);
    const invoice = await issuedInvoice(`FV/K-${lang}/2026`);
    const page = await program.newPage();
    await page.setViewportSize({ width: 1366, height: 768 });
    await page.goto(`${program.url}/correction/${invoice.ID}`);
    const price = 'tr.correctionLine input[name="items[0].price"]';
    await page.locator(price).waitFor();
    assert.equal(await page.locator(price).inputValue(), T.shownPrice);

    // No reason: the message names the field, beside it.
    await page.locator("#saveCorrection").focus();
    await page.keyboard.press("Enter");
    await page.locator("#reason_error").waitFor();
    assert.equal(plain(await page.locator("#reason_error").innerText()), T.reason);
    assert.ok(plain(await page.locator("#correctionErrors").innerText()).includes(T.reason));

    await typeOver(page, "#reason", "Rabat");
    await typeOver(page, price, T.typedPrice);
    await page.locator("#saveCorrection").focus();
    await page.keyboard.press("Enter");
    await page.waitForURL((url) => /\/invoice\/\d+$/.test(url.pathname) && !url.pathname.endsWith(`/${invoice.ID}`));
    const id = /\/invoice\/(\d+)$/.exec(new URL(page.url()).pathname)[1];
    const correction = (await program.api(`/api/v1/invoice/${id}`)).body.data;
    assert.equal(correction.items[0].price, "1234.5");
    // Net 1234,50 − 2000 = −765,50; VAT 283,94 − 460 = −176,06.
    assert.equal(correction.total, "-941.56");
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  test(`${lang}: a line's message on the invoice form names the line's field`, { timeout: 120000 }, async () => {
    await setLanguage(lang);
    const page = await program.newPage();
    await page.setViewportSize({ width: 1366, height: 768 });
    await page.goto(program.url + "/invoice/new");
    await page.locator('[name="items[0].product_name"]').waitFor();
    await page.waitForFunction(() => window.talvaneInvoiceForm?.loaded === true);
    await fillInvoiceHeader(page, `FV/L-${lang}`);
    await typeOver(page, '[name="items[0].price"]', "10");
    await typeOver(page, '[name="items[0].vat_rate"]', "23");
    await page.locator('button[type="submit"]').focus();
    await page.keyboard.press("Enter");
    await page.locator("#items_0__product_name_error").waitFor();
    assert.equal(plain(await page.locator("#items_0__product_name_error").innerText()), T.lineName);
    await page.close();
  });
}
