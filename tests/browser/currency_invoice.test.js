// A euro invoice typed with the keyboard in a 1366×768 window, in the Polish and the English
// interface: the currency is chosen from the list, the page fetches the NBP rate of the last business
// day before the day of sale from a stand-in of NBP's API (a real HTTP server on loopback speaking its
// JSON), shows the table and the VAT in złoty, takes a rate typed by hand with a decimal comma and
// marks it, and the server stores what the page showed.
const { test, after } = require("node:test");
const assert = require("node:assert/strict");
const http = require("node:http");
const { useProgram, plain, fillInvoiceHeader, typeLine } = require("./support/journey");

// NBP's table A for any day asked: EUR at 4.2512, with the day asked as its effective date.
const nbpRequests = [];
const nbp = http.createServer((req, res) => {
  nbpRequests.push(req.url);
  const m = /^\/api\/exchangerates\/rates\/A\/([A-Z]{3})\/(\d{4})-(\d{2})-(\d{2})\/\?format=json$/.exec(req.url);
  if (!m || m[1] !== "EUR") {
    res.writeHead(404, { "Content-Type": "text/plain" });
    res.end("404 NotFound - Not Found - Brak danych");
    return;
  }
  const day = `${m[2]}-${m[3]}-${m[4]}`;
  res.writeHead(200, { "Content-Type": "application/json; charset=utf-8" });
  res.end(JSON.stringify({ table: "A", currency: "euro", code: "EUR",
    rates: [{ no: `050/A/NBP/${m[2]}`, effectiveDate: day, mid: 4.2512 }] }));
});

const program = useProgram({
  prepare: async () => {
    await new Promise((resolve) => nbp.listen(0, "127.0.0.1", resolve));
    process.env.QUORVEX_NBP_URL = `http://127.0.0.1:${nbp.address().port}`;
  },
});
after(() => new Promise((resolve) => nbp.close(resolve)));

const texts = {
  pl: { price: "1 234,50", quantity: "2", typedRate: "4,3" },
  en: { price: "1234.50", quantity: "2", typedRate: "4,3" },
};

async function setLanguage(lang) {
  const res = await program.api("/api/v1/settings/1", { json: { feature_language: lang } });
  assert.equal(res.status, 200, JSON.stringify(res.body));
}

for (const lang of ["pl", "en"]) {
  const T = texts[lang];
  test(`${lang}: a euro invoice takes the NBP rate, shows its VAT in złoty and keeps a rate typed by hand`, { timeout: 120000 }, async () => {
    await setLanguage(lang);
    const number = `FV/EUR-${lang}`;
    const page = await program.newPage();
    await page.setViewportSize({ width: 1366, height: 768 });
    await page.goto(program.url + "/invoice/new");
    await page.locator('[name="items[0].product_name"]').waitFor();
    await page.waitForFunction(() => window.talvaneInvoiceForm?.loaded === true);
    await fillInvoiceHeader(page, number);

    // The currency from the list with the keyboard: złoty first, then the common ones.
    const options = await page.locator("#currency_ option").allInnerTexts();
    assert.deepEqual(options.slice(0, 5), ["PLN", "EUR", "USD", "GBP", "CHF"]);
    await page.locator("#currency_").focus();
    await page.keyboard.press("ArrowDown");
    await page.locator("#exchangeTable").waitFor();
    const formData = () => page.evaluate(() => JSON.parse(JSON.stringify(window.talvaneInvoiceForm.formData)));
    const fetched = await formData();
    assert.equal(fetched.currency, "EUR");
    assert.equal(await page.locator("#exchange_rate_").inputValue(), "4,2512");
    assert.match(fetched.exchange_table, /^050\/A\/NBP\/\d{4}$/);
    assert.equal(fetched.exchange_rate_manual, false);
    assert.equal(await page.locator("#rateManual").isVisible(), false);
    const asked = nbpRequests.length;

    // 2 × 1 234,50 EUR at 23 %: net 2469,00, VAT 567,87 EUR, which is 2414,13 zł at 4,2512.
    await typeLine(page, 0, { name: "Konsultacja " + lang, quantity: T.quantity, price: T.price, rate: "23" });
    assert.equal(plain(await page.locator("#vatPln").innerText()), "2414,13 zł");
    assert.match(plain(await page.locator("#vatPositions .totalRow").innerText()), /3036,87 €/);
    if (lang === "pl") {
      assert.match(plain(await page.locator(".inWords").first().innerText()),
        /trzy tysiące trzydzieści sześć euro i osiemdziesiąt siedem centów/);
    }

    // Offline: the rate typed by hand, with a decimal comma, is marked as such.
    await page.locator("#exchange_rate_").focus();
    await page.keyboard.press("Control+A");
    await page.keyboard.type(T.typedRate);
    await page.keyboard.press("Tab");
    assert.equal(await page.locator("#rateManual").isVisible(), true);
    assert.equal(await page.locator("#exchangeTable").isVisible(), false);
    // 567,87 × 4,3 = 2441,841.
    assert.equal(plain(await page.locator("#vatPln").innerText()), "2441,84 zł");

    await page.locator('#invoice_html button[type="submit"]').focus();
    await page.keyboard.press("Enter");
    await page.waitForURL(program.url + "/invoice");
    const list = await program.api("/api/v1/invoice?year=" + new Date().getFullYear());
    const stored = list.body.data.find((i) => i.invoice_number === number);
    assert.ok(stored, "the invoice was stored");
    assert.equal(stored.currency, "EUR");
    assert.equal(stored.exchange_rate, "4.3");
    assert.equal(stored.exchange_rate_manual, true);
    assert.equal(stored.exchange_table, "");
    assert.equal(stored.total, "3036.87");
    assert.equal(stored.vat_pln, "2441.84");
    // The list shows the invoice's amounts in euro and sums what is owed per currency.
    await page.locator("#owed").waitFor();
    assert.match(plain(await page.locator("#owed").innerText()), /€/);
    // The rate of a day is asked of NBP once, however often the page needs it.
    assert.equal(nbpRequests.length, asked);
    assert.deepEqual(page.problems, []);
    await page.close();
  });
}
