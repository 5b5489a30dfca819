// Dates as the user types them, with the keyboard only, in Polish and in English: the date fields show
// and take dd.mm.rrrr in Polish (yyyy-mm-dd in English), never the browser's "mm/dd/yyyy"; a day the
// month does not have (31.02.2026) is refused beside its field and never moved to another day.
const { test } = require("node:test");
const assert = require("node:assert/strict");
const { useProgram, plain, invoiceFixture, fillInvoiceHeader } = require("./support/journey");

const program = useProgram();

const texts = {
  pl: { shown: (y, m, d) => `${d}.${m}.${y}`, placeholder: "dd.mm.rrrr", noDay: "Nie ma takiego dnia: 31.02.2026", save: "Dodaj Fakturę" },
  en: { shown: (y, m, d) => `${y}-${m}-${d}`, placeholder: "yyyy-mm-dd", noDay: "There is no such day: 2026-02-31", save: "Add Invoice" },
};

function localToday() {
  const now = new Date();
  return [now.getFullYear(), String(now.getMonth() + 1).padStart(2, "0"), String(now.getDate()).padStart(2, "0")];
}

async function setLanguage(lang) {
  const res = await program.api("/api/v1/settings/1", { json: { feature_language: lang } });
  assert.equal(res.status, 200, JSON.stringify(res.body));
}

async function typeOver(page, selector, text) {
  await page.locator(selector).focus();
  await page.keyboard.press("Control+A");
  await page.keyboard.type(text);
}

const formDate = (page, key) => page.evaluate((k) => window.Alpine.$data(document.querySelector("form")).formData[k], key);

for (const lang of ["pl", "en"]) {
  const T = texts[lang];

  test(`${lang}: the issue date shows the page's form and an impossible day is refused beside it, not moved`, { timeout: 120000 }, async () => {
    await setLanguage(lang);
    const page = await program.newPage();
    await page.setViewportSize({ width: 1366, height: 768 });
    await page.goto(program.url + "/invoice/new");
    await page.waitForFunction(() => window.talvaneInvoiceForm?.loaded === true);
    // The field the user types into (the stored form is kept in a hidden field before it).
    const dateField = 'input[name="invoice_date"] + input';
    await page.locator(dateField).waitFor();
    assert.equal(await page.locator(dateField).inputValue(), T.shown(...localToday()));

    const number = `FV/D-${lang}`;
    await fillInvoiceHeader(page, number);
    await typeOver(page, '[name="items[0].product_name"]', "Usługa");
    await typeOver(page, '[name="items[0].unit"]', "szt.");
    await typeOver(page, '[name="items[0].price"]', "100");
    await typeOver(page, '[name="items[0].vat_rate"]', "23");

    await typeOver(page, dateField, T.shown("2026", "02", "31"));
    await page.keyboard.press("Tab");
    await page.locator("#invoice_date_error").waitFor();
    assert.equal(plain(await page.locator("#invoice_date_error").innerText()), T.noDay);
    // What was typed stays; the stored form is not a day in March.
    assert.equal(await page.locator(dateField).inputValue(), T.shown("2026", "02", "31"));
    assert.notEqual(await formDate(page, "invoice_date"), "2026-03-03");

    // Saving is refused while the date is impossible, and the date field takes the focus.
    await page.getByRole("button", { name: T.save, exact: true }).focus();
    await page.keyboard.press("Enter");
    await page.waitForTimeout(300);
    assert.equal(await page.evaluate(() => document.activeElement.id), "invoice_date_");
    const before = (await program.api("/api/v1/invoice")).body.data ?? [];
    assert.ok(!before.some((i) => i.invoice_number === number));

    assert.equal(await page.locator(dateField).getAttribute("type"), "text");
    assert.equal(await page.locator(dateField).getAttribute("placeholder"), T.placeholder);
    // The label names the field the user types into.
    assert.equal(await page.locator(dateField).getAttribute("id"), "invoice_date_");

    await typeOver(page, dateField, T.shown("2026", "02", "28"));
    await page.keyboard.press("Tab");
    await page.waitForFunction(() => !document.getElementById("invoice_date_error"));
    assert.equal(await formDate(page, "invoice_date"), "2026-02-28");
    await page.getByRole("button", { name: T.save, exact: true }).focus();
    await page.keyboard.press("Enter");
    await page.waitForURL(program.url + "/invoice");
    const saved = (await program.api("/api/v1/invoice?year=2026")).body.data.find((i) => i.invoice_number === number);
    assert.equal(saved.invoice_date, "2026-02-28");
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  test(`${lang}: the payment and correction dates take the page's form`, { timeout: 120000 }, async () => {
    await setLanguage(lang);
    const created = await program.api("/api/v1/invoice", { json: invoiceFixture({ invoice_number: `FV/DP-${lang}/2026`, invoice_date: "2026-03-02", sell_date: "2026-03-02" }) });
    assert.equal(created.status, 200, JSON.stringify(created.body));
    const id = created.body.data.ID;
    assert.equal((await program.api(`/api/v1/invoice/${id}/issue`, { method: "POST", json: {} })).status, 200);

    const page = await program.newPage();
    await page.setViewportSize({ width: 1366, height: 768 });
    await page.goto(`${program.url}/invoice/${id}`);
    const paidDate = "input#paid_date_";
    await page.locator(paidDate).waitFor();
    assert.equal(await page.locator(paidDate).getAttribute("type"), "text");
    assert.equal(await page.locator(paidDate).getAttribute("placeholder"), T.placeholder);
    await typeOver(page, '#paymentBox [name="paid_amount"]', "10");
    await typeOver(page, paidDate, T.shown("2026", "02", "31"));
    await page.keyboard.press("Tab");
    await page.locator("#paid_date_error").waitFor();
    await page.locator("#buttonpay").focus();
    await page.keyboard.press("Enter");
    await page.waitForTimeout(300);
    assert.equal((await program.api(`/api/v1/invoice/${id}`)).body.data.paid_amount, "0");
    await typeOver(page, paidDate, T.shown("2026", "03", "15"));
    await page.keyboard.press("Tab");
    await page.locator("#buttonpay").focus();
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.querySelector('#paymentBox [name="paid_amount"]').value === "");
    const paid = (await program.api(`/api/v1/invoice/${id}`)).body.data;
    assert.deepEqual([paid.paid_amount, paid.paid_date], ["10", "2026-03-15"]);

    await page.goto(`${program.url}/correction/${id}`);
    const correctionDate = "input#invoice_date";
    await page.locator(correctionDate).waitFor();
    assert.equal(await page.locator(correctionDate).getAttribute("type"), "text");
    assert.equal(await page.locator(correctionDate).inputValue(), T.shown(...localToday()));
    await typeOver(page, correctionDate, T.shown("2026", "02", "31"));
    await page.keyboard.press("Tab");
    await page.locator("#invoice_date_error").waitFor();
    assert.equal(plain(await page.locator("#invoice_date_error").innerText()), T.noDay);
    assert.deepEqual(page.problems, []);
    await page.close();
  });
}
