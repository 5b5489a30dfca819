// The payment term typed with the keyboard alone, as days or as the date itself: any number of days
// from 0 to 365, the due date beside it counted from the issue date (an invoice issued 15.02.2026
// for a sale of 1.01.2026 with 28 days is due 15.03.2026), a date outside the term refused beside
// its field, and the term read back on the saved invoice, in Polish and in English. A period of sale
// typed the same way, refused with its first day after its last.
const { test } = require("node:test");
const assert = require("node:assert/strict");
const { useProgram, plain, formState, fillInvoiceHeader, typeLine } = require("./support/journey");

const program = useProgram();

const texts = {
  pl: {
    date: (iso) => iso.split("-").reverse().join("."),
    days: "musi być liczbą dni od 0 do 365",
    range: "Termin zapłaty musi przypadać od dnia wystawienia do 365 dni po nim",
    term: "28 dni, do dnia 15.03.2026",
    period: "Okres sprzedaży wymaga obu dat, pierwszej nie późniejszej niż ostatnia.",
  },
  en: {
    date: (iso) => iso,
    days: "must be a number of days from 0 to 365",
    range: "The payment date must be from the issue date to 365 days after it",
    term: "28 days, until 15.03.2026",
    period: "A period of sale needs both dates, the first not after the last.",
  },
};

// Types into the field over what it holds, then leaves it with Tab.
async function typeOver(page, selector, value) {
  await page.locator(selector).focus();
  await page.keyboard.press("Control+A");
  await page.keyboard.type(value);
  await page.keyboard.press("Tab");
}

async function save(page) {
  await page.getByRole("button", { name: /^(Dodaj Fakturę|Add Invoice)$/ }).focus();
  await page.keyboard.press("Enter");
}

const days = async (page) => (await formState(page)).formData.due_payment_days;

for (const lang of ["pl", "en"]) {
  test(`${lang}: the payment term typed as days or as a date, and a period of sale`, { timeout: 180000 }, async () => {
    const language = { feature_language: lang, invoice_language: lang };
    assert.equal((await program.api("/api/v1/settings/1", { json: language })).status, 200);
    const t = texts[lang];
    const number = "FV/TERM/" + lang;
    const page = await program.newPage();
    await page.setViewportSize({ width: 1366, height: 768 });
    await page.goto(program.url + "/invoice/new");
    await page.locator('[name="items[0].product_name"]').waitFor();
    await fillInvoiceHeader(page, number);
    await typeLine(page, 0, { name: "Usługa", quantity: "1", price: "100", rate: "23" });

    await typeOver(page, "input#invoice_date_", t.date("2026-02-15"));
    await typeOver(page, "input#sell_date_", t.date("2026-01-01"));
    // Days typed: the due date beside them follows, and Tab leads into it.
    await typeOver(page, "#due_payment_days_", "28");
    assert.equal(await page.evaluate(() => document.activeElement.id), "due_date_");
    assert.equal(await page.locator("#due_date_").inputValue(), t.date("2026-03-15"));
    // A date typed sets the days; one before the issue date is refused beside its field.
    await typeOver(page, "#due_date_", t.date("2026-04-30"));
    assert.equal(await days(page), "74");
    await typeOver(page, "#due_date_", t.date("2026-02-14"));
    assert.equal(plain(await page.locator("#due_date_error").innerText()), t.range);
    assert.equal(await days(page), "74");
    await typeOver(page, "#due_payment_days_", "0");
    assert.equal(await page.locator("#due_date_").inputValue(), t.date("2026-02-15"));
    assert.equal(await page.locator("#due_date_error").count(), 0);

    // More than a year is refused by the server beside the days, and nothing is kept.
    await typeOver(page, "#due_payment_days_", "400");
    await save(page);
    await page.locator("#due_payment_days_error").waitFor();
    assert.ok(plain(await page.locator("#due_payment_days_error").innerText()).includes(t.days));
    const before = (await program.api("/api/v1/invoice?year=2026")).body.data ?? [];
    assert.equal(before.filter((i) => i.invoice_number === number).length, 0);

    // A period of sale whose first day is after its last is refused beside it.
    await typeOver(page, "#due_payment_days_", "28");
    await typeOver(page, "input#period_from_", t.date("2026-01-31"));
    await typeOver(page, "input#period_to_", t.date("2026-01-01"));
    await save(page);
    await page.locator("#period_to_error").waitFor();
    assert.equal(plain(await page.locator("#period_to_error").innerText()), t.period);
    await typeOver(page, "input#period_from_", t.date("2026-01-01"));
    await typeOver(page, "input#period_to_", t.date("2026-01-31"));
    await save(page);
    await page.waitForURL(program.url + "/invoice");
    const list = (await program.api("/api/v1/invoice?year=2026")).body.data;
    const saved = list.find((i) => i.invoice_number === number);
    assert.deepEqual([String(saved.due_payment_days), saved.due_date], ["28", "2026-03-15"]);
    assert.deepEqual([saved.period_from, saved.period_to], ["2026-01-01", "2026-01-31"]);

    await page.goto(program.url + "/invoice/" + saved.ID);
    await page.locator("#dueTerm").waitFor();
    await page.waitForFunction(() => document.querySelector("#dueTerm").innerText.trim() !== "");
    assert.equal(plain(await page.locator("#dueTerm").innerText()), t.term);
    assert.deepEqual(page.problems, []);
    await page.close();
  });
}
