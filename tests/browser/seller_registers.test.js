// The seller's registers typed on the settings page with the keyboard alone: a REGON with a wrong
// check digit is refused beside its field in the user's language and nothing is kept; the right one,
// typed with blanks and dashes, is kept as digits, and the PDF of an invoice carries the registers,
// the share capital and the footer text.
const { test } = require("node:test");
const assert = require("node:assert/strict");
const { useProgram, plain, invoiceFixture } = require("./support/journey");
const { pdfPages } = require("./support/pdf");

const program = useProgram({ printing: true });

const texts = {
  pl: { regon: "Pole REGON musi mieć 9 albo 14 cyfr z poprawną cyfrą kontrolną.", capital: "Kapitał zakładowy: 1 234,50 zł" },
  en: { regon: "Field REGON (statistical no.) must have 9 or 14 digits with a right check digit.", capital: "Share capital: 1 234,50 zł" },
};

// Types into the focused field over what it holds, then leaves it with Tab.
async function typeHere(page, value) {
  await page.keyboard.press("Control+A");
  await page.keyboard.type(value);
  await page.keyboard.press("Tab");
}

// The form's own button, reached as the keyboard reaches it, pressed with Enter.
async function save(page) {
  await page.locator('form button[type="submit"]').first().focus();
  await page.keyboard.press("Enter");
}

for (const lang of ["pl", "en"]) {
  test(`${lang}: registers typed on the settings page reach the invoice's PDF`, { timeout: 180000 }, async () => {
    const reset = { feature_language: lang, invoice_language: lang, krs: "", regon: "", bdo: "", share_capital: "", footer_text: "" };
    assert.equal((await program.api("/api/v1/settings/1", { json: reset })).status, 200);
    const page = await program.newPage();
    await page.setViewportSize({ width: 1366, height: 768 });
    await page.goto(program.url + "/settings/1");
    await page.locator('input[name="krs"]').waitFor();

    // From the KRS field on, the Tab key walks through the registers and the footer.
    await page.locator('input[name="krs"]').focus();
    await typeHere(page, "0000 123 456");
    await typeHere(page, "123-456-784");  // wrong check digit
    await typeHere(page, "12345");
    await typeHere(page, "1 234,50 zł");
    await typeHere(page, "Sąd Rejonowy dla Krakowa-Śródmieścia, XI Wydział Gospodarczy");
    await save(page);
    await page.locator("#regon_error").waitFor();
    assert.equal(plain(await page.locator("#regon_error").innerText()), texts[lang].regon);
    assert.equal((await program.api("/api/v1/settings/1")).body.data.krs, "");  // nothing kept

    await page.locator('input[name="regon"]').focus();
    await page.keyboard.press("Control+A");
    await page.keyboard.type("123-456-785");
    await page.keyboard.press("Tab");
    await save(page);
    await page.waitForURL(/msgok=/);  // saved: the page comes back with its message
    const stored = (await program.api("/api/v1/settings/1")).body.data;
    assert.deepEqual([stored.krs, stored.bdo, stored.share_capital], ["0000123456", "12345", "1 234,50 zł"]);
    assert.deepEqual(page.problems, []);
    await page.close();

    const created = await program.api("/api/v1/invoice", { json: invoiceFixture({ invoice_number: `FV/R-${lang}/2026` }) });
    assert.equal(created.status, 200, JSON.stringify(created.body));
    const pdf = await program.api(`/api/v1/invoice/${created.body.data.ID}/pdf`, { binary: true });
    assert.equal(pdf.status, 200);
    const text = pdfPages(pdf.body).join("\n").replace(/\s+/g, " ");
    for (const expected of ["KRS: 0000123456", "REGON: 123456785", "BDO: 12345", texts[lang].capital, "XI Wydział Gospodarczy"]) {
      assert.ok(text.includes(expected), expected + "\n" + text);
    }
  });
}
