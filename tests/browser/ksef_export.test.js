// The "KSeF XML" button of a stored invoice: against the real program it downloads the FA(3)
// document under the PDF's file name, and shows the reasons when the server refuses the invoice;
// the script's handling of the answers is also checked on its own, with answers made up in the page.
const { test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const { launch, assetsPage, assetsOrigin } = require("./support/browser");
const { useProgram, skipJourneys, plain } = require("./support/journey");

const program = useProgram();

function invoiceJson(overrides) {
  return {
    invoice_vat: "true",
    invoice_date: "2026-03-07",
    sell_date: "2026-03-06",
    invoice_town: "Kraków",
    invoice_number: "7/03/2026",
    c_name: "Łąka Sp. z o.o.",
    c_nip: "725-18-01-126",
    c_postcode: "90-001",
    c_town: "Łódź",
    c_address_1: "Piotrkowska 1",
    me_name: "Zakład \"Żółw\" & Syn",
    me_nip: "PL 526-025-02-74",
    me_postcode: "31-147",
    me_town: "Kraków",
    me_address_1: "Długa 5",
    me_account: "61 1090 1014 0000 0712 1981 2874",
    payment_type: "2",
    due_payment_days: "14",
    items: [
      { product_name: "Kabel <2m>", unit: "szt.", quantity: "1.5", price: "3.33", vat_rate: "23", zw: false },
      { product_name: "Szkolenie", unit: "godz.", quantity: "2", price: "100", vat_rate: "0", zw: true },
    ],
    ...overrides,
  };
}

test("the button saves the FA(3) document of a stored invoice, and shows why an invoice is refused", { skip: skipJourneys, timeout: 120000 }, async (t) => {
  if (program.notReady(t)) return;
  // A VAT payer's zw line names the provision that exempts it.
  const created = await program.api("/api/v1/invoice", { json: invoiceJson({ exemption_basis: "art. 43 ust. 1 pkt 29 lit. a ustawy o VAT" }) });
  assert.equal(created.status, 200, JSON.stringify(created.body));
  const invoice = created.body.data;

  const page = await program.newPage();
  await page.goto(program.url + "/invoice/" + invoice.ID);
  const button = page.getByRole("button", { name: "KSeF XML" });
  await button.waitFor();
  const [download] = await Promise.all([page.waitForEvent("download"), button.click()]);
  assert.equal(download.suggestedFilename(), "7-03-2026-Laka_Sp._z_o.o..xml");
  const xml = fs.readFileSync(await download.path(), "utf8");
  assert.match(xml, /<NIP>5260250274<\/NIP>/);
  assert.match(xml, /<Nazwa>Zakład "Żółw" &amp; Syn<\/Nazwa>/);
  assert.match(xml, /<P_7>Kabel &lt;2m&gt;<\/P_7>/);
  const total = Number(invoice.total).toFixed(2);
  assert.ok(xml.includes("<P_15>" + total + "</P_15>"), "P_15 " + total + " in\n" + xml);
  assert.deepEqual(page.problems, []);

  // A NIP with a wrong check digit is refused when saved, beside its field.
  const wrongNip = await program.api("/api/v1/invoice", {
    json: invoiceJson({ invoice_number: "8/03/2026", me_nip: "0123456789" }),
  });
  assert.equal(wrongNip.status, 400, JSON.stringify(wrongNip.body));
  assert.deepEqual(wrongNip.body.errors, [{ field: "Invoice.MeNip", validation: "nip", value: "" }]);

  // An invoice dated after today is saved, and KSeF would refuse it: the page says so.
  const refused = await program.api("/api/v1/invoice", {
    json: invoiceJson({ invoice_number: "8/03/2049", invoice_date: "2049-03-07", sell_date: "2049-03-07" }),
  });
  assert.equal(refused.status, 200, JSON.stringify(refused.body));
  await page.goto(program.url + "/invoice/" + refused.body.data.ID);
  await page.getByRole("button", { name: "KSeF XML" }).click();
  const box = page.locator(".alert", { hasText: "KSeF validation error" });
  await box.waitFor();
  assert.match(plain(await box.innerText()), /KSeF validation error/);
  assert.match(plain(await box.innerText()), /data wystawienia jest w przyszłości: KSeF przyjmie fakturę najwcześniej 2049-03-07/);
  assert.match(plain(await page.locator("#invoice_date_error").textContent()), /^KSeF: data wystawienia jest w przyszłości/);
  assert.deepEqual(page.problems, []);
});

test("the page suggests the split payment from 15,000 zł gross and asks for the basis of a zw line", { skip: skipJourneys, timeout: 120000 }, async (t) => {
  if (program.notReady(t)) return;
  const created = await program.api("/api/v1/invoice", {
    json: invoiceJson({
      invoice_number: "9/03/2026",
      items: [
        { product_name: "Stal", unit: "t", quantity: "1", price: "12195.13", vat_rate: "23", zw: false },
        { product_name: "Szkolenie", unit: "godz.", quantity: "1", price: "10", vat_rate: "0", zw: true },
      ],
    }),
  });
  assert.equal(created.status, 200, JSON.stringify(created.body));
  assert.equal(created.body.data.total, "15010.01");
  const page = await program.newPage();
  await page.goto(program.url + "/invoice/" + created.body.data.ID);
  const hint = page.locator("#splitPaymentHint");
  await hint.waitFor();
  assert.ok(await page.locator("#exemption_basis_").isVisible());
  await page.locator("#split_payment_").check();
  await hint.waitFor({ state: "hidden" });
  await page.locator("#exemption_kind_").selectOption("B");
  await page.locator("#exemption_basis_").fill("art. 135 ust. 1 lit. g dyrektywy 2006/112/WE");
  const [saved] = await Promise.all([
    page.waitForResponse((r) => r.request().method() === "POST" && r.url().includes("/api/v1/invoice/")),
    page.getByRole("button", { name: "Aktualizuj Fakturę" }).click(),
  ]);
  assert.equal(saved.status(), 200);
  const exported = await program.api("/api/v1/invoice/" + created.body.data.ID + "/ksef");
  assert.equal(exported.status, 200, String(exported.body));
  const xml = String(exported.body);
  assert.match(xml, /<P_18A>1<\/P_18A>/);
  assert.match(xml, /<P_19B>art\. 135 ust\. 1 lit\. g dyrektywy 2006\/112\/WE<\/P_19B>/);
  assert.deepEqual(page.problems, []);
});

test("the page warns that KSeF will refuse a number the seller used in another year", { skip: skipJourneys, timeout: 120000 }, async (t) => {
  if (program.notReady(t)) return;
  const earlier = await program.api("/api/v1/invoice", {
    json: invoiceJson({ invoice_number: "R/1", invoice_date: "2025-03-07", sell_date: "2025-03-07" }),
  });
  assert.equal(earlier.status, 200, JSON.stringify(earlier.body));
  const later = await program.api("/api/v1/invoice", { json: invoiceJson({ invoice_number: "R/1" }) });
  assert.equal(later.status, 200, JSON.stringify(later.body));
  const page = await program.newPage();
  await page.goto(program.url + "/invoice/" + later.body.data.ID);
  const warning = page.locator("#ksefNumberUse");
  await warning.waitFor();
  assert.match(plain(await warning.innerText()), /KSeF odrzuci ten numer: sprzedawca nadał go już fakturze z roku 2025/);
  assert.deepEqual(page.problems, []);
});

test("the script names the saved file from the answer and lists every reason of a refusal", { timeout: 60000 }, async () => {
  const browser = await launch();
  try {
    const page = await assetsPage(
      browser,
      '<!doctype html><html><body><form><p><label>NIP sprzedawcy:</label><input name="me_nip"></p>' +
        '<p><label>Stawka</label><input name="items[0].vat_rate"></p></form>' +
        '<button id="buttonksef" data-invoice-id="5">KSeF XML</button></body></html>'
    );
    const answers = {
      5: { status: 400, type: "application/json", body: JSON.stringify({ message: "KSeF validation error", errors: [
        { field: "Invoice.MeNip", validation: "ksef", value: "NIP musi mieć 10 cyfr, pierwsza różna od 0" },
        { field: "Invoice.Items[0].VatRate", validation: "ksef", value: "stawka <b>15</b>" },
        { field: "Invoice.CCountry", validation: "ksef", value: "podaj dwuliterowy kod kraju, np. PL albo DE" },
      ] }) },
      6: { status: 404, type: "text/plain", body: "record not found" },
      7: { status: 200, type: "application/xml; charset=utf-8", body: "<Faktura/>",
        headers: { "Content-Disposition": "attachment; filename=\"1-_ka.xml\"; filename*=UTF-8''1-%C5%81%C4%85ka.xml" } },
    };
    await page.route(assetsOrigin + "/api/**", (route) => {
      const id = /invoice\/(\d+)\/ksef$/.exec(new URL(route.request().url()).pathname)?.[1];
      const a = answers[id];
      return route.fulfill({ status: a.status, contentType: a.type, body: a.body, headers: a.headers });
    });
    await page.evaluate(() => import("/assets/talvane-ksef.js"));

    await page.click("#buttonksef");
    await page.locator(".alert").waitFor();
    const shown = await page.evaluate(() => ({
      box: document.querySelector(".alert").innerText,
      markup: document.querySelectorAll(".alert b").length,
      nip: document.getElementById("me_nip_error")?.textContent,
      rate: document.getElementById("items_0__vat_rate_error")?.textContent,
    }));
    assert.deepEqual(shown.box.split("\n"), [
      "KSeF validation error",
      "NIP sprzedawcy: NIP musi mieć 10 cyfr, pierwsza różna od 0",
      "Stawka: stawka <b>15</b>",
      "c_country: podaj dwuliterowy kod kraju, np. PL albo DE",
    ]);
    assert.equal(shown.markup, 1, "only the heading is bold: the reasons are text");
    assert.equal(shown.nip, "KSeF: NIP musi mieć 10 cyfr, pierwsza różna od 0");
    assert.equal(shown.rate, "KSeF: stawka <b>15</b>");

    assert.equal(await page.evaluate(() => window.talvaneKsefDownload(6)), "failed");
    assert.match(await page.locator(".alert").innerText(), /record not found/);

    const [download, outcome] = await Promise.all([
      page.waitForEvent("download"),
      page.evaluate(() => window.talvaneKsefDownload(7)),
    ]);
    assert.equal(outcome, "saved");
    assert.equal(download.suggestedFilename(), "1-Łąka.xml");

    const names = await page.evaluate(async () => {
      const { attachmentName } = await import("/assets/talvane-ksef.js");
      return [
        attachmentName('attachment; filename="a b.xml"', "x.xml"),
        attachmentName("attachment; filename=plain.xml", "x.xml"),
        attachmentName("attachment; filename*=UTF-8''%E0%A4%A.xml; filename=\"safe.xml\"", "x.xml"),
        attachmentName(null, "x.xml"),
      ];
    });
    assert.deepEqual(names, ["a b.xml", "plain.xml", "safe.xml", "x.xml"]);
  } finally {
    await browser.close();
  }
});
