// Every page of the program in real Chromium: it loads without a script error, Alpine takes over
// its components, the front-end texts answer through _t, and the document refuses translation.
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("./support/browser");
const { startServer, serverBuilt } = require("./support/server");

const paths = ["/", "/customer", "/customer/new", "/customer/3", "/product", "/product/new", "/product/4",
  "/invoice", "/invoice/new", "/invoice/7", "/settings/1", "/purchase", "/purchase/2"];

const ctx = {};
before(async () => {
  if (!serverBuilt()) throw new Error("build/tests/quorvex_serve is not built: run scripts/build.sh");
  ctx.server = await startServer();
  const res = await ctx.server.api("/settings/1");
  assert.equal(res.status, 200, "the program renders its pages (/settings/1)");
  ctx.browser = await launch();
});
after(async () => {
  await ctx.browser?.close();
  await ctx.server?.stop();
});

test("every page loads in Chromium with its components and front-end texts", { timeout: 120000 }, async (t) => {
  for (const path of paths) {
    const page = await ctx.server.newPage(ctx.browser);
    const errors = [];
    page.on("pageerror", (err) => errors.push(err.message));
    const res = await page.goto(ctx.server.url + path, { waitUntil: "load" });
    assert.equal(res.status(), 200, path);
    await page.waitForFunction(() => window.Alpine !== undefined && document.querySelector("[x-data]")?._x_dataStack);
    await page.waitForTimeout(150);
    const state = await page.evaluate(() => ({
      translate: document.documentElement.getAttribute("translate"),
      pole: window._t("Pole"),
      missing: window._t("Nieznany"),
      vat: window.talvane_feature_vat,
      menu: document.querySelectorAll("#menu a").length,
      footer: document.getElementById("footer").innerText.trim(),
    }));
    assert.deepEqual(state, {
      translate: "no",
      pole: "Pole",
      missing: "Translation(JS) not found: Nieznany",
      vat: true,
      menu: 7,
      footer: "Quorvex 1.0.370",
    }, path);
    assert.deepEqual(errors, [], path);
    await page.close();
  }
});

test("a stored customer opens with texts and pencils, a new one with every input", { timeout: 60000 }, async (t) => {
  const page = await ctx.server.newPage(ctx.browser);
  await page.goto(ctx.server.url + "/customer/new");
  await page.locator('input[name="email"]').waitFor();
  assert.equal(await page.locator("form input[type=text]").count(), 8);
  assert.equal(await page.getByRole("button", { name: "Edytuj" }).count(), 0);

  await page.goto(ctx.server.url + "/customer/3");
  await page.locator("span.edit-icon").first().waitFor();
  assert.equal(await page.locator("form input[type=text]").count(), 0);
  assert.equal(await page.locator("span.edit-icon").count(), 8);
  await page.locator('p:has(span[name="town"]) .edit-icon').click();
  await page.locator('input[name="town"]').waitFor();
  assert.equal(await page.locator("form input[type=text]").count(), 1);
  await page.getByRole("button", { name: "Edytuj" }).click();
  assert.equal(await page.locator("form input[type=text]").count(), 8);
  assert.equal(await page.getByRole("button", { name: "Edytuj" }).count(), 0);
  await page.close();
});

test("the settings page starts its choices in read mode and shows the message it is given", { timeout: 60000 }, async (t) => {
  const page = await ctx.server.newPage(ctx.browser);
  await page.goto(ctx.server.url + "/settings/1?msgok=" + encodeURIComponent("<i>Zapisano</i>"));
  await page.locator("form .edit-icon").first().waitFor();
  assert.equal(await page.locator('select[name="feature_language"]').isVisible(), false);
  assert.deepEqual(await page.locator('select[name="feature_language"] option').allInnerTexts(), ["polski", "English", "українська"]);
  await page.locator("form .edit-icon").nth(1).click();
  assert.equal(await page.locator('select[name="feature_language"]').isVisible(), true);
  assert.equal(await page.locator(".alert-success").innerText(), "<i>Zapisano</i>");
  assert.equal(await page.locator("#drop-area #uploadField").count(), 1);
  assert.equal(await page.getByRole("button", { name: "Usuń logo z faktury" }).count(), 0);
  await page.close();
});
