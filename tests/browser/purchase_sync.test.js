// The download of purchase invoices from KSeF on the purchases list, with the keyboard only, in a
// 1366×768 window, in Polish and in English, against the KSeF test double's exports: "Pobierz z KSeF"
// (Download from KSeF) runs in the background, the page shows its progress and how it ended, and the
// list then holds the new invoices with their amounts as the language writes them; a second download
// takes only what is new, and one stopped by KSeF says why.
const { test, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { startKsefDouble } = require("./support/ksef_double");
const { useProgram, plain, textOf } = require("./support/journey");
const { root } = require("./support/browser");

const token = "20261218-EC-PURCHASE00-0000000000-02|nip-7251801126|pobierz5ecret";
const nip = "7251801126";
let ksef;

const program = useProgram({
  prepare: async () => {
    ksef = await startKsefDouble(token, nip);
    process.env.QUORVEX_KSEF_URL = ksef.url;
  },
});
after(async () => {
  await ksef?.stop();
});

const fixture = fs.readFileSync(path.join(root, "tests", "fixtures", "received", "fa3_vat.xml"), "utf8");
const invoice = (number) => fixture.replace("FV/0312/03/2026", number);
const daysAgo = (days) => new Date(Date.now() - days * 86400000).toISOString().replace("Z", "+00:00");

async function download(page, expected) {
  await page.locator("#syncButton").focus();
  await page.keyboard.press("Enter");
  await page.locator("#syncState").filter({ hasText: expected }).waitFor({ timeout: 60000 });
}

test("pl and en: purchases downloaded from KSeF in the background, then only the new ones", { timeout: 180000 }, async () => {
  const saved = await program.api("/api/v1/settings/1", {
    json: { feature_language: "pl", nip, ksef_environment: "test", ksef_token: token },
  });
  assert.equal(saved.status, 200, JSON.stringify(saved.body));
  await ksef.control("received", { xml: invoice("FV/1/2026"), stored_at: daysAgo(20) });
  await ksef.control("received", { xml: invoice("FV/2/2026"), stored_at: daysAgo(10) });
  await ksef.control("package", { part_bytes: 1000 });

  const page = await program.newPage();
  await page.setViewportSize({ width: 1366, height: 768 });
  await page.goto(program.url + "/purchase");
  await page.locator("#noPurchases").waitFor();
  assert.equal(await textOf(page, "#syncButton"), "Pobierz z KSeF");

  await download(page, "Pobrano z KSeF. Nowych faktur: 2");
  const rows = page.locator("#purchases tbody tr");
  await rows.nth(1).waitFor();
  assert.equal(await rows.count(), 2);
  const numbers = (await page.locator("#purchases tbody tr td:first-child").allInnerTexts()).map(plain).sort();
  assert.deepEqual(numbers, ["FV/1/2026", "FV/2/2026"]);
  const cells = (await rows.first().locator("td").allInnerTexts()).map(plain);
  assert.equal(cells[2], "2.03.2026");
  assert.match(cells[4], /^1 ?500,54 zł$/);
  assert.match(plain(await textOf(page, "#owed")), /3 ?001,08 zł/);

  // A download stopped by KSeF says why, and keeps nothing of the refused package.
  await ksef.control("fault", { op: "part", status: 403 });
  await ksef.control("received", { xml: invoice("FV/3/2026") });
  await download(page, "Pobieranie przerwane: KSeF nie wydał części 1 paczki (403)");
  assert.equal(await rows.count(), 2);

  // In English, the next download takes only the new invoice.
  assert.equal((await program.api("/api/v1/settings/1", { json: { feature_language: "en" } })).status, 200);
  await page.reload();
  await rows.nth(1).waitFor();
  assert.equal(await textOf(page, "#syncButton"), "Download from KSeF");
  await download(page, "Downloaded from KSeF. New invoices: 1");
  await rows.nth(2).waitFor();
  assert.equal(await rows.count(), 3);
  const list = await program.api("/api/v1/purchase");
  assert.equal(list.body.data.length, 3);
  assert.equal(new Set(list.body.data.map((r) => r.ksef_number)).size, 3);
  assert.deepEqual(page.problems, []);
});
