// Typing invoice lines with the keyboard only, in Polish and in English: a field entered by Enter or
// Tab has its text selected (a prefilled quantity "1" followed by "3" is 3), Enter never reaches nor
// presses "Usuń", and a deleted line can be put back.
const { test } = require("node:test");
const assert = require("node:assert/strict");
const { useProgram, plain } = require("./support/journey");

const program = useProgram();

const texts = {
  pl: { deleted: "Usunięto pozycję 1 „Towar”.", undo: "Cofnij" },
  en: { deleted: "Deleted line 1 „Towar”.", undo: "Undo" },
};

async function setLanguage(lang) {
  const res = await program.api("/api/v1/settings/1", { json: { feature_language: lang } });
  assert.equal(res.status, 200, JSON.stringify(res.body));
}

const lines = (page) => page.evaluate(() => JSON.parse(JSON.stringify(window.talvaneInvoiceForm.formData.items)));
const focused = (page) => page.evaluate(() => ({ name: document.activeElement.getAttribute("name"), tag: document.activeElement.tagName, text: document.activeElement.textContent.trim() }));

for (const lang of ["pl", "en"]) {
  const T = texts[lang];

  test(`${lang}: Enter goes from field to field selecting each one's text and never deletes a line; a deleted line comes back`, { timeout: 120000 }, async () => {
    await setLanguage(lang);
    const page = await program.newPage();
    await page.setViewportSize({ width: 1366, height: 768 });
    await page.goto(program.url + "/invoice/new");
    await page.waitForFunction(() => window.talvaneInvoiceForm?.loaded === true);
    await page.locator('[name="items[0].product_name"]').focus();
    await page.keyboard.type("Towar");
    await page.keyboard.press("Enter");
    assert.equal((await focused(page)).name, "items[0].unit");
    await page.keyboard.type("kg");
    await page.keyboard.press("Enter");
    // The quantity holds "1": what is typed replaces it.
    assert.equal((await focused(page)).name, "items[0].quantity");
    await page.keyboard.type("3");
    assert.equal((await lines(page))[0].quantity, "3");
    await page.keyboard.press("Enter");
    assert.equal((await focused(page)).name, "items[0].price");
    await page.keyboard.type("12,50");
    await page.keyboard.press("Enter");
    const rate = await focused(page);
    assert.equal(rate.name, "items[0].vat_rate");
    await page.keyboard.type("23");
    // Past the rate, Enter goes on to a field, never to the line's "Usuń"; a second Enter deletes nothing.
    await page.keyboard.press("Enter");
    const after = await focused(page);
    assert.notEqual(after.tag, "BUTTON");
    await page.keyboard.press("Enter");
    let items = await lines(page);
    assert.equal(items.length, 1);
    assert.deepEqual([items[0].product_name, items[0].unit, items[0].quantity, items[0].price, items[0].vat_rate], ["Towar", "kg", "3", "12,50", "23"]);

    // Tab into a field selects its text too.
    await page.locator('[name="items[0].price"]').focus();
    await page.keyboard.press("Shift+Tab");
    assert.equal((await focused(page)).name, "items[0].quantity");
    await page.keyboard.type("4");
    assert.equal((await lines(page))[0].quantity, "4");

    // "Usuń" is reached by Tab from the rate; Enter on it does nothing, the space bar deletes.
    await page.locator('[name="items[0].vat_rate"]').focus();
    await page.keyboard.press("Tab");
    assert.equal((await focused(page)).tag, "BUTTON");
    await page.keyboard.press("Enter");
    assert.equal((await lines(page)).length, 1);
    await page.keyboard.press("Space");
    await page.waitForFunction(() => window.talvaneInvoiceForm.formData.items.length === 0);
    await page.locator("#undoDelete").waitFor();
    assert.equal(plain(await page.locator("#undoDelete").innerText()).trim(), T.deleted + " " + T.undo);
    // The undo button has the focus: Enter puts the line back as it was.
    await page.waitForFunction(() => document.activeElement?.id === "buttonundodelete");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => window.talvaneInvoiceForm.formData.items.length === 1);
    items = await lines(page);
    assert.deepEqual([items[0].product_name, items[0].quantity, items[0].price], ["Towar", "4", "12,50"]);
    assert.equal(await page.locator("#undoDelete").isVisible(), false);
    assert.deepEqual(page.problems, []);
    await page.close();
  });
}
