// What the invoice says about the law, as a user meets it in Polish and English: a VAT payer's exempt
// line never takes the small-business exemption (art. 113 ust. 1), which is offered only to a seller
// that is not a VAT payer; a plain invoice duplicated after the seller became a VAT payer says that it
// is now a VAT invoice and takes its rates from the catalogue instead of becoming one at 0 %.
const { test } = require("node:test");
const assert = require("node:assert/strict");
const { useProgram, plain, formState, invoiceFixture } = require("./support/journey");

const program = useProgram();

async function settings(values) {
  const res = await program.api("/api/v1/settings/1", { json: values });
  assert.equal(res.status, 200, JSON.stringify(res.body));
}

const hints = {
  pl: "Podatnik VAT podaje przepis zwolnienia sprzedaży",
  en: "A VAT payer names the provision that exempts the sale",
};

test("a VAT payer's zw line gets no art. 113 in print or in KSeF, and the page asks for the supply's own basis (pl, en)", { timeout: 180000 }, async () => {
  const created = await program.api("/api/v1/invoice", { json: invoiceFixture({ invoice_number: "FV/ZW/1", items: [
    { product_name: "Szkolenie zawodowe", unit: "godz.", quantity: "2", price: "100", zw: true },
    { product_name: "Podręcznik", unit: "szt.", quantity: "1", price: "40", vat_rate: "5" },
  ] }) });
  assert.equal(created.status, 200, JSON.stringify(created.body));
  const id = created.body.data.ID;
  const print = String((await program.api(`/invoice/${id}/print`)).body);
  assert.ok(!print.includes("113"), "no art. 113 on the print");
  const ksef = await program.api(`/api/v1/invoice/${id}/ksef`);
  assert.equal(ksef.status, 400, String(ksef.body));
  assert.ok(ksef.body.errors.some((e) => e.field === "Invoice.ExemptionBasis" && /art\. 43/.test(e.value)), JSON.stringify(ksef.body));

  for (const ui of ["pl", "en"]) {
    await settings({ feature_language: ui });
    const page = await program.newPage();
    await page.goto(program.url + "/invoice/" + id);
    await page.locator("#exemptionBasisHint").waitFor();
    assert.ok(plain(await page.locator("#exemptionBasisHint").innerText()).includes(hints[ui]));
    assert.equal(await page.locator("#exemption_basis_").getAttribute("list"), "vatExemptionBases");
    const offered = await page.locator("#vatExemptionBases option").evaluateAll((o) => o.map((x) => x.value));
    assert.ok(offered.length > 0 && offered.every((v) => !v.includes("113")), JSON.stringify(offered));
    // Typing the supply's own basis clears the request.
    await page.locator("#exemption_basis_").focus();
    await page.keyboard.type("art. 43 ust. 1 pkt 29 lit. a ustawy o VAT");
    await page.locator("#exemptionBasisHint").waitFor({ state: "hidden" });
    assert.deepEqual(page.problems, []);
    await page.close();
  }
  await settings({ feature_language: "pl" });

  const basis = "art. 43 ust. 1 pkt 29 lit. a ustawy o VAT";
  const saved = await program.api(`/api/v1/invoice/${id}`, { json: { ...invoiceFixture({ invoice_number: "FV/ZW/1", items: created.body.data.items }), exemption_basis: basis } });
  assert.equal(saved.status, 200, JSON.stringify(saved.body));
  assert.ok(String((await program.api(`/invoice/${id}/print`)).body).includes(basis));
  assert.ok(String((await program.api(`/api/v1/invoice/${id}/ksef`)).body).includes(`<P_19A>${basis}</P_19A>`));
});

const notices = {
  pl: "Duplikowana faktura była fakturą bez VAT, a sprzedawca jest teraz podatnikiem VAT",
  en: "The duplicated invoice was a plain invoice, and the seller is now a VAT payer",
};

test("a plain invoice duplicated after the seller became a VAT payer says so and takes its rates from the catalogue (pl, en)", { timeout: 180000 }, async () => {
  await settings({ feature_vat: "false" });
  const product = await program.api("/api/v1/product/", { json: { name: "Kawa ziarnista", unit: "kg", price: "40", vat_rate: "23" } });
  assert.equal(product.status, 200, JSON.stringify(product.body));
  const plainInvoice = await program.api("/api/v1/invoice", { json: invoiceFixture({ invoice_number: "R/DUP/1", invoice_vat: "false", items: [
    { product_name: "Kawa ziarnista", unit: "kg", quantity: "1", price: "40", vat_rate: "0" },
    { product_name: "Sprzątanie biura", unit: "usł.", quantity: "1", price: "200", vat_rate: "0" },
  ] }) });
  assert.equal(plainInvoice.status, 200, JSON.stringify(plainInvoice.body));
  await settings({ feature_vat: "true" });
  try {
    for (const ui of ["pl", "en"]) {
      await settings({ feature_language: ui });
      const page = await program.newPage();
      await page.goto(program.url + "/invoice/new?duplicate=" + plainInvoice.body.data.ID);
      await page.locator("#duplicateKindNotice").waitFor();
      assert.ok(plain(await page.locator("#duplicateKindNotice").innerText()).includes(notices[ui]));
      const { formData } = await formState(page);
      assert.equal(formData.invoice_vat, "true");
      assert.deepEqual(formData.items.map((l) => [l.product_name, String(l.vat_rate)]), [["Kawa ziarnista", "23"], ["Sprzątanie biura", ""]]);
      assert.deepEqual(page.problems, []);
      await page.close();
    }
  } finally {
    await settings({ feature_language: "pl", feature_vat: "true" });
  }
});
