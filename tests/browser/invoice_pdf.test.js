// The invoice's PDF as the program prints it (GET /api/v1/invoice/:id/pdf, printed by a headless
// browser of the program's own from the print view), read back with poppler's pdftotext and pdfinfo
// as an accountant's software would: its text, its pages and their footers, its document
// information; then the answers without an invoice or without a browser, and the page's button.
const { test } = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const { root } = require("./support/browser");
const { useProgram, invoiceFixture } = require("./support/journey");
const { startServer } = require("./support/server");
const { pdfInfo, pdfPages } = require("./support/pdf");

const program = useProgram({ printing: true });

const seller = { me_name: "Zakład \"Żółw\" & <Syn> Łódź", me_nip: "5260250274" };
const buyer = { c_name: "Łąka & Córka <Źródło> \"Ęą\" Sp. z o.o.", c_nip: "7251801126" };

function line(name, price, rate, extra = {}) {
  return { product_name: name, unit: "szt.", quantity: "2", price, vat_rate: rate, zw: false, ...extra };
}

const longLines = Array.from({ length: 120 }, (_, i) =>
  line(`Pozycja ${String(i + 1).padStart(3, "0")} żółć & <${i + 1}> "x"`, String(10 + i) + ".10", "23"));

// Each case: the invoice, and the pages its PDF has (A4, about 45 table rows a page).
const cases = [
  {
    title: "a VAT invoice at four rates, Polish letters and &<>\" in every name",
    invoice: { invoice_number: "FV/4/2026", ...seller, ...buyer, items: [
      line("Kabel <2m> & wtyk \"Ł\"", "3.33", "23"), line("Chleb żytni", "4.50", "5"),
      line("Usługa budowlana ąęćźż", "1200.00", "8"), line("Eksport towaru", "99.99", "0"),
    ] },
    pages: 1,
  },
  {
    title: "a plain invoice of an exempt seller",
    invoice: { invoice_number: "R/1/2026", invoice_vat: "false", ...seller, ...buyer, items: [
      { product_name: "Korepetycje z matematyki", unit: "godz.", quantity: "3", price: "80", zw: true },
      { product_name: "Materiały <ćwiczenia>", unit: "szt.", quantity: "1", price: "15.5", zw: true },
    ] },
    pages: 1,
    exempt: true,
  },
  {
    title: "a VAT invoice with an exempt line and the invoice's own legal basis",
    invoice: { invoice_number: "FV/ZW/2026", ...seller, ...buyer, exemption_basis: "art. 43 ust. 1 pkt 29 lit. a ustawy o VAT",
      items: [line("Szkolenie zawodowe", "500.00", null, { zw: true }), line("Podręcznik", "40.00", "5")] },
    pages: 1,
    basis: "Sprzedaż zwolniona z podatku od towarów i usług na podstawie: art. 43 ust. 1 pkt 29 lit. a ustawy o VAT",
  },
  { title: "an invoice of one line", invoice: { invoice_number: "FV/1/2026", ...seller, ...buyer, items: [line("Jedyna usługa", "0.01", "23")] }, pages: 1 },
  { title: "an invoice of 120 lines", invoice: { invoice_number: "FV/120/2026", ...seller, ...buyer, items: longLines }, pages: 4 },
];

// Amounts as the pages show them, and the page script's own words of the gross amount.
const money = (text) => new Intl.NumberFormat("pl-PL", { style: "currency", currency: "PLN" }).format(Number(text)).replace(/[\u00a0\u202f]/g, " ");
async function inWords(amount) {
  const page = await program.newPage();
  try {
    await page.goto(program.url + "/invoice");
    return await page.evaluate(async (a) => (await import("/assets/talvane-form-invoice.js")).slownie(a).trim(), amount);
  } finally {
    await page.close();
  }
}

// What a row of the table shows of a line: its name and its net value, on one line of the page.
function rowOf(pages, name) {
  const found = [];
  pages.forEach((text, index) => {
    for (const row of text.split("\n")) if (row.includes(name)) found.push({ page: index + 1, row });
  });
  return found;
}

for (const c of cases) {
  test("the PDF of " + c.title + " carries its text, pages and document information", { timeout: 180000 }, async () => {
    const created = await program.api("/api/v1/invoice", { json: invoiceFixture(c.invoice) });
    assert.equal(created.status, 200, JSON.stringify(created.body));
    const invoice = created.body.data;

    const res = await program.api(`/api/v1/invoice/${invoice.ID}/pdf`, { binary: true });
    assert.equal(res.status, 200, res.body.toString());
    assert.equal(res.headers.get("content-type"), "application/pdf");
    // Sent as it is (fetch asks for compressed answers): the PDF's streams are compressed already.
    assert.equal(res.headers.get("content-encoding"), null);
    const fileName = invoice.invoice_number.replaceAll("/", "-") + "-Laka_Corka_Zrodlo_Ea_Sp._z_o.o..pdf";
    assert.match(res.headers.get("content-disposition"), new RegExp(`^attachment; filename="${fileName.replaceAll(".", "\\.")}"`));

    const info = pdfInfo(res.body);
    assert.equal(info.Title, invoice.invoice_number);
    assert.equal(info.Author, seller.me_name);
    assert.match(info.Creator, /^Quorvex \d+\.\d+\.\d+$/);
    assert.match(info["Page size"], /\(A4\)/);
    assert.equal(Number(info.Pages), c.pages);

    const pages = pdfPages(res.body);
    assert.equal(pages.length, c.pages);
    const all = pages.join("\n");
    for (const part of [invoice.invoice_number, seller.me_name, buyer.c_name, "NIP: " + seller.me_nip, "NIP: " + buyer.c_nip, money(invoice.total)]) {
      assert.ok(all.includes(part), part + " in\n" + all);
    }
    assert.ok(all.replace(/\s+/g, " ").includes("słownie: " + (await inWords(invoice.total))), all);
    if (c.exempt) {
      assert.ok(/Sprzedawca zwolniony/.test(all) && !all.includes("Stawka VAT"), all);
    } else {
      for (const part of ["brutto", money(invoice.subtotal), money(invoice.vat)]) assert.ok(all.includes(part), part + " in\n" + all);
      // pdftotext may join "5 %" up: the rates are looked for with or without their blank.
      for (const item of invoice.items) if (!item.zw) assert.match(all, new RegExp(`\\s${item.vat_rate} ?%`));
    }
    // An exempt sale names its legal basis; an invoice without one names none.
    const flat = all.replace(/\s+/g, " ");
    if (c.basis) assert.ok(flat.includes(c.basis), c.basis + " in\n" + all);
    else assert.ok(!flat.includes("Sprzedaż zwolniona"), all);
    // Every line once, whole on one page: its name and its net value on the same row.
    for (const item of invoice.items) {
      const rows = rowOf(pages, item.product_name);
      assert.equal(rows.length, 1, item.product_name + ": " + JSON.stringify(rows));
      const net = money((Number(item.quantity) * Number(item.price)).toFixed(2));
      assert.ok(rows[0].row.includes(net), net + " in " + rows[0].row);
    }
    // Every page has its footer, and every page the table reaches repeats the table's head.
    pages.forEach((text, index) => {
      assert.ok(text.includes(`strona ${index + 1} z ${c.pages}`), `page ${index + 1}:\n${text}`);
      assert.ok(/lp\s+Nazwa\(rodzaj\)/.test(text), `the table head on page ${index + 1}:\n${text}`);
    });
  });
}

test("the PDF is written in the document language and carries the company logo", { timeout: 180000 }, async () => {
  const cases = [
    ["en", ["VAT invoice number", "Seller", "Buyer", "page 1 of 1"], ["słownie", "strona"]],
    ["ua", ["сторінка 1 з 1"], ["słownie", "strona"]],
    ["pl", ["Faktura VAT nr", "Sprzedawca", "słownie:", "strona 1 z 1"], ["page 1 of 1"]],
  ];
  const created = await program.api("/api/v1/invoice", { json: invoiceFixture({ invoice_number: "LANG/1" }) });
  assert.equal(created.status, 200, JSON.stringify(created.body));
  const address = `/api/v1/invoice/${created.body.data.ID}/pdf`;
  try {
    for (const [language, present, absent] of cases) {
      const res = await program.api("/api/v1/settings/1", { json: { invoice_language: language } });
      assert.equal(res.status, 200, JSON.stringify(res.body));
      const text = pdfPages((await program.api(address, { binary: true })).body).join("\n");
      for (const part of present) assert.ok(text.includes(part), `${language}: ${part} in\n${text}`);
      for (const part of absent) assert.ok(!text.includes(part), `${language}: no ${part} in\n${text}`);
      assert.ok(!text.includes("Translation not found"), text);
    }
  } finally {
    await program.api("/api/v1/settings/1", { json: { invoice_language: "pl" } });
  }

  const images = (bytes) => execFileSync("pdfimages", ["-list", "-", ], { input: bytes, encoding: "utf8" }).split("\n").slice(2).filter(Boolean);
  assert.deepEqual(images((await program.api(address, { binary: true })).body), []);
  const form = new FormData();
  form.append("uploadField", new Blob([fs.readFileSync(path.join(root, "dist", "assets", "static", "favico192.png"))], { type: "image/png" }), "logo.png");
  const uploaded = await program.api("/uploadLogo", { method: "POST", body: form });
  assert.equal(uploaded.status, 200, JSON.stringify(uploaded.body));
  assert.equal(images((await program.api(address, { binary: true })).body).length, 1);
});

test("the PDF of an invoice that does not exist is 404", { timeout: 60000 }, async () => {
  for (const id of ["999999", "abc"]) {
    const res = await program.api(`/api/v1/invoice/${id}/pdf`);
    assert.equal(res.status, 404, id);
    assert.equal(res.body, "record not found");
  }
});

test("without a browser to print with, the PDF is refused with 503 and a message", { timeout: 120000 }, async () => {
  const windowless = await startServer();
  try {
    const created = await windowless.api("/api/v1/invoice", { json: invoiceFixture({ invoice_number: "NB/1" }) });
    assert.equal(created.status, 200, JSON.stringify(created.body));
    const res = await windowless.api(`/api/v1/invoice/${created.body.data.ID}/pdf`);
    assert.equal(res.status, 503);
    assert.match(res.body.message, /no browser is attached/);
  } finally {
    await windowless.stop();
  }
});

test("the page's button shows the stored invoice's PDF, or saves it under its file name", { timeout: 180000 }, async () => {
  const created = await program.api("/api/v1/invoice", { json: invoiceFixture({ invoice_number: "BTN/1", c_name: "Kowalski i Syn" }) });
  const invoice = created.body.data;
  const page = await program.newPage();
  await page.goto(program.url + "/invoice/" + invoice.ID);
  await page.waitForFunction(() => window.talvaneInvoiceForm?.loaded === true);
  const viewer = await page.evaluate(() => navigator.pdfViewerEnabled);
  if (viewer) {
    // The viewer's window: the inline PDF under the same file name.
    const [popup] = await Promise.all([page.waitForEvent("popup"), page.locator("#buttonpdfprint").click()]);
    const address = `/api/v1/invoice/${invoice.ID}/pdf?inline=1`;
    await popup.waitForURL(program.url + address);
    const answer = await program.api(address, { binary: true });
    assert.equal(answer.status, 200);
    assert.equal(answer.headers.get("content-disposition").split(";")[0], "inline");
    assert.ok(answer.headers.get("content-disposition").includes('filename="BTN-1-Kowalski_i_Syn.pdf"'));
    assert.ok(pdfPages(answer.body).join("\n").includes("Kowalski i Syn"));
  } else {
    await page.evaluate(() => delete window.showSaveFilePicker);
    const [download] = await Promise.all([page.waitForEvent("download", { timeout: 60000 }), page.locator("#buttonpdfprint").click()]);
    assert.equal(download.suggestedFilename(), "BTN-1-Kowalski_i_Syn.pdf");
    const text = pdfPages(require("node:fs").readFileSync(await download.path())).join("\n");
    assert.ok(text.includes("Kowalski i Syn"), text);
  }
  assert.deepEqual(page.problems, []);
  await page.close();
});

// Where pdftotext puts each word on its page: { page width, words: [{ text, xMax }] } per page.
function wordBoxes(bytes) {
  const os = require("node:os");
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "quorvex-bbox-"));
  try {
    const file = path.join(folder, "document.pdf");
    fs.writeFileSync(file, bytes);
    const html = execFileSync("pdftotext", ["-bbox", "-enc", "UTF-8", file, "-"], { encoding: "utf8" });
    return [...html.matchAll(/<page width="([\d.]+)"[^>]*>([\s\S]*?)<\/page>/g)].map(([, width, body]) => ({
      width: Number(width),
      words: [...body.matchAll(/<word xMin="[\d.]+" yMin="[\d.]+" xMax="([\d.]+)"[^>]*>([^<]*)<\/word>/g)].map(([, xMax, text]) => ({ text, xMax: Number(xMax) })),
    }));
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

test("the PDF shows the due date counted from the issue date, what is left to pay and the account in groups of four, within the margins (pl, en)", { timeout: 180000 }, async () => {
  const created = await program.api("/api/v1/invoice", { json: invoiceFixture({
    invoice_number: "FV/DUE/2026", invoice_date: "2026-02-15", sell_date: "2026-01-01", due_payment_days: "28", payment_type: "2",
    me_bank: "Bank Spółdzielczy", me_account: "61109010140000071219812874",
    items: [
      line("Wdrożenie-systemu-fakturowania-z-integracją-KSeF-i-szkoleniem-pracowników", "98765.43", "23", { quantity: "1234.5678" }),
      line("Licencja_Quorvex_Enterprise_na_wiele_stanowisk_roczna_z_aktualizacjami_i_wsparciem", "1999.99", "23", { quantity: "3", unit: "licencja-stanowiskowa-roczna-z-odnowieniem" }),
      line("Usługa", "1.00", "8"),
    ],
  }) });
  assert.equal(created.status, 200, JSON.stringify(created.body));
  const invoice = created.body.data;
  assert.equal(invoice.due_date, "2026-03-15");
  const paid = await program.api(`/api/v1/invoice/${invoice.ID}/payment`, { method: "PUT", json: { paid_amount: "1000.00", paid_date: "2026-02-20" } });
  assert.equal(paid.status, 200, JSON.stringify(paid.body));
  const xml = (await program.api(`/api/v1/invoice/${invoice.ID}/ksef`)).body;
  assert.ok(String(xml).includes("<Termin>2026-03-15</Termin>"), String(xml));
  const left = money((Number(invoice.total) - 1000).toFixed(2));
  const cases = [
    ["pl", ["Termin płatności: 15.03.2026", `Do zapłaty: ${left}`, "Konto: 61 1090 1014 0000 0712 1981 2874"]],
    ["en", ["Payment due: 15.03.2026", `To pay: ${left}`, "61 1090 1014 0000 0712 1981 2874"]],
  ];
  try {
    for (const [language, present] of cases) {
      const res = await program.api("/api/v1/settings/1", { json: { invoice_language: language } });
      assert.equal(res.status, 200, JSON.stringify(res.body));
      const bytes = (await program.api(`/api/v1/invoice/${invoice.ID}/pdf`, { binary: true })).body;
      const flat = pdfPages(bytes).join("\n").replace(/[ \t]+/g, " ");
      for (const part of present) assert.ok(flat.includes(part), `${language}: ${part} in\n${flat}`);
      assert.ok(!/Termin: 28|Due in: 28/.test(flat), flat);
      // Nothing is drawn in the right margin of 12 mm.
      for (const page of wordBoxes(bytes)) {
        const limit = page.width - (12 / 25.4) * 72 + 1.5; // glyph boxes reach a little past their advance
        const outside = page.words.filter((w) => w.xMax > limit);
        assert.deepEqual(outside, [], `${language}: words beyond ${limit.toFixed(1)} pt`);
      }
      // The print view keeps within the page's width (A4 less its margins, 186 mm): the PDF would
      // otherwise be shrunk to fit, or its table cut at the margin.
      const view = await program.newPage();
      await view.setViewportSize({ width: 703, height: 1000 });
      await view.emulateMedia({ media: "print" });
      await view.goto(`${program.url}/invoice/${invoice.ID}/print`);
      const beyond = await view.evaluate(() => [...document.querySelectorAll("body *")]
        .filter((e) => e.getBoundingClientRect().right > document.documentElement.clientWidth + 0.5).map((e) => e.id || e.tagName));
      assert.deepEqual(beyond, [], `${language}: drawn beyond the right margin`);
      await view.close();
    }
  } finally {
    await program.api("/api/v1/settings/1", { json: { invoice_language: "pl" } });
  }
});
