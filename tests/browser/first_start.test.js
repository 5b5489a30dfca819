// The first start and the company profile, with the keyboard only, in Polish and in English: without
// a NIP, a name and an address the start page (and a new invoice) lead to the profile, saying what is
// missing; a field emptied in the settings is emptied, not kept.
const { test } = require("node:test");
const assert = require("node:assert/strict");
const { useProgram, plain } = require("./support/journey");

const program = useProgram();

const texts = {
  pl: { missing: ["NIP", "Nazwa Firmy", "Ulica", "Kod pocztowy", "Miasto"], saved: "Ustawienia zostały zaktualizowane", save: "Aktualizuj Ustawienia" },
  en: { missing: ["Tax ID", "Company name", "Street", "Postcode", "City"], saved: "Settings updated", save: "Update settings" },
};

const emptyProfile = { nip: "", name: "", address_1: "", postcode: "", town: "", phone: "" };

async function typeOver(page, selector, text) {
  await page.locator(selector).focus();
  await page.keyboard.press("Control+A");
  if (text === "") await page.keyboard.press("Backspace");
  else await page.keyboard.type(text);
}

async function saveSettings(page, T) {
  await page.getByRole("button", { name: T.save, exact: true }).focus();
  await page.keyboard.press("Enter");
  await page.waitForURL(/\/settings\/1\?msgok=/);
  assert.equal(plain(await page.locator(".alert-success").innerText()).trim(), T.saved);
}

for (const lang of ["pl", "en"]) {
  const T = texts[lang];

  test(`${lang}: without a profile the start page leads to it until it has a NIP, a name and an address; an emptied phone is emptied`, { timeout: 120000 }, async () => {
    const reset = await program.api("/api/v1/settings/1", { json: { feature_language: lang, ...emptyProfile } });
    assert.equal(reset.status, 200, JSON.stringify(reset.body));
    const page = await program.newPage();
    await page.setViewportSize({ width: 1366, height: 768 });
    await page.goto(program.url + "/");
    await page.locator("#profileFirst").waitFor();
    assert.deepEqual((await page.locator("#profileMissing li").allInnerTexts()).map((s) => s.trim()), T.missing);
    // The way to the profile has the focus: Enter follows it.
    await page.waitForFunction(() => document.activeElement?.id === "profileLink");
    await page.keyboard.press("Enter");
    await page.waitForURL(/\/settings\/1$/);
    // The first missing detail takes the focus.
    await page.waitForFunction(() => document.activeElement?.getAttribute("name") === "nip");
    await page.keyboard.type("5260250274");
    await typeOver(page, 'form [name="name"]', "Łąka Sp. z o.o.");
    await typeOver(page, 'form [name="address_1"]', "Długa 1");
    await typeOver(page, 'form [name="postcode"]', "30-001");
    await saveSettings(page, T);
    // The town is still missing: the profile is asked for still.
    assert.deepEqual((await page.locator("#profileMissing li").allInnerTexts()).map((s) => s.trim()), [T.missing[4]]);
    await page.goto(program.url + "/invoice/new");
    await page.locator("#profileFirst").waitFor();

    await page.goto(program.url + "/settings/1");
    await page.waitForFunction(() => document.activeElement?.getAttribute("name") === "town");
    await page.keyboard.type("Kraków");
    await typeOver(page, 'form [name="phone"]', "600 700 800");
    await saveSettings(page, T);
    assert.equal(await page.locator("#profileFirst").count(), 0);
    await page.goto(program.url + "/");
    await page.locator("h1").waitFor();
    assert.equal(await page.locator("#profileFirst").count(), 0);
    let stored = (await program.api("/api/v1/settings/1")).body.data;
    assert.deepEqual([stored.nip, stored.name, stored.town, stored.phone], ["5260250274", "Łąka Sp. z o.o.", "Kraków", "600 700 800"]);

    // Emptying the phone empties it.
    await page.goto(program.url + "/settings/1");
    await page.locator('form [name="phone"]').waitFor();
    await page.waitForFunction(() => document.querySelector('form [name="phone"]').value === "600 700 800");
    await typeOver(page, 'form [name="phone"]', "");
    await saveSettings(page, T);
    stored = (await program.api("/api/v1/settings/1")).body.data;
    assert.equal(stored.phone, "");
    assert.equal(stored.name, "Łąka Sp. z o.o.");
    assert.equal(await page.locator('form [name="phone"]').inputValue(), "");
    assert.deepEqual(page.problems, []);
    await page.close();
  });
}
