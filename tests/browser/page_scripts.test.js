// The pure logic of the page scripts, run in Chromium on a blank page: amounts in words, money,
// date and VAT display, the line and total arithmetic, the cleaning before a save, field
// messages of a refused save, the Enter key and the PDF file name.
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { launch, assetsPage } = require("./support/browser");

let browser;
let page;

before(async () => {
  browser = await launch();
  page = await assetsPage(browser);
});

after(async () => {
  await browser?.close();
});

function inPage(fn, arg) {
  return page.evaluate(fn, arg);
}

test("amounts in Polish words", async () => {
  const cases = [
    [1234.5, " jeden tysiąc dwieście trzydzieści cztery zł i pięćdziesiąt gr"],
    [0.5, "zero zł i pięćdziesiąt gr"],
    [3, " trzy zł"],
    [0, "zero zł"],
    [19, " dziewiętnaście zł"],
    [19.19, " dziewiętnaście zł i dziewiętnaście gr"],
    [2.999, " trzy zł i zero gr"],
    [11, " jedenaście zł"],
    [10, " dziesięć zł"],
    [115, " sto piętnaście zł"],
    [1000, " jeden tysiąc zł"],
    [2000, " dwa tysiące zł"],
    [5000, " pięć tysięcy zł"],
    [12000, " dwanaście tysięcy zł"],
    [21000, " dwadzieścia jeden tysięcy zł"],
    [22000, " dwadzieścia dwa tysiące zł"],
    [101000, " sto jeden tysięcy zł"],
    [1000000, " jeden milion zł"],
    [3004005, " trzy miliony cztery tysiące pięć zł"],
    [2000000000, " dwa miliardy zł"],
    [246.00000000000003, " dwieście czterdzieści sześć zł i zero gr"],
    [-5, "minus pięć zł"],
    [NaN, ""],
    ["abc", ""],
  ];
  const got = await inPage(async (amounts) => {
    const { slownie } = await import("/assets/talvane-form-invoice.js");
    return amounts.map((a) => slownie(a));
  }, cases.map(([a]) => a));
  cases.forEach(([amount, words], i) => assert.equal(got[i], words, "amount " + amount));
});

test("money, date and VAT display", async () => {
  const got = await inPage(async () => {
    const { formatMoney, formatDate, formatVat } = await import("/assets/framework.js");
    return {
      money: [1234.5, "1234.5", "-", undefined, "abc", "", null, 0.005].map(formatMoney),
      dates: ["2024-03-05", "2024-12-31", "", "-", null].map(formatDate),
      vat: ["23", 8.5, "8.5", "zw", "", "-", 0].map(formatVat),
    };
  });
  const nb = (s) => s.replace(/\u00a0/g, " ");
  assert.deepEqual(got.money.map(nb), ["1234,50 zł", "1234,50 zł", "-", "-", "-", "0,00 zł", "0,00 zł", "0,01 zł"]);
  assert.deepEqual(got.dates, ["5.03.2024", "31.12.2024", "-", "-", "-"]);
  assert.deepEqual(got.vat, ["23 %", "8,5 %", "8.5 %", "zw", "-", "-", "0 %"]);
});

test("line values and totals group the net sums by VAT rate", async () => {
  const got = await inPage(async () => {
    const m = await import("/assets/talvane-form-invoice.js");
    const run = (vatOn, lines) => {
      window.talvane_feature_vat = vatOn;
      const rates = {};
      const values = lines.map((line) => {
        const { key, net, gross } = m.lineAmounts(line);
        rates[key] = rates[key] ?? { sum_price: 0 };
        rates[key].sum_price += net;
        return Number.isNaN(gross) ? null : gross.toFixed(2);
      });
      return { values, rates, totals: m.invoiceTotals(rates) };
    };
    return {
      same: run(true, [
        { quantity: "1", price: "100.00", vat_rate: "23" },
        { quantity: "2", price: "50.00", vat_rate: "23" },
      ]),
      comma: run(true, [{ quantity: "3", price: "10", vat_rate: "8,5" }]),
      exempt: run(true, [{ quantity: "1", price: "100", zw: true, vat_rate: "0" }, { quantity: "1", price: "10", vat_rate: "23" }]),
      vatOff: run(false, [{ quantity: "2", price: "10", vat_rate: "23" }]),
      notNumber: run(true, [{ quantity: "abc", price: "10", vat_rate: "23" }]),
      emptyRate: run(true, [{ quantity: "1", price: "10", vat_rate: "" }]),
    };
  });
  assert.deepEqual(got.same.values, ["123.00", "123.00"]);
  assert.deepEqual(Object.keys(got.same.rates), ["23"]);
  assert.equal(got.same.rates["23"].sum_price, 200);
  assert.equal(got.same.totals.total.toFixed(2), "246.00");
  assert.equal(got.same.totals.totalVat.toFixed(2), "46.00");
  assert.equal(got.same.totals.totalNetto, 200);

  assert.deepEqual(got.comma.values, ["32.55"]);
  assert.deepEqual(Object.keys(got.comma.rates), ["8.5"]);

  assert.deepEqual(Object.keys(got.exempt.rates).sort(), ["23", "zw"]);
  assert.equal(got.exempt.totals.totalNetto, 110);
  assert.equal(got.exempt.totals.total.toFixed(2), "112.30");
  assert.equal(got.exempt.totals.totalVat.toFixed(2), "2.30");

  assert.deepEqual(Object.keys(got.vatOff.rates), ["0"]);
  assert.equal(got.vatOff.totals.totalVat, 0);
  assert.equal(got.vatOff.totals.total, got.vatOff.totals.totalNetto);

  assert.deepEqual(got.notNumber.values, [null]);
  assert.ok(Number.isNaN(got.notNumber.totals.total));

  assert.deepEqual(Object.keys(got.emptyRate.rates), ["0"]);
});

test("cleaning before a save drops empty entries and what the server computes", async () => {
  const got = await inPage(async () => {
    const form = await import("/assets/talvane-form.js");
    const invoice = await import("/assets/talvane-form-invoice.js");
    return {
      product: form.cleanData({ ID: 4, name: "Kawa", price: "12.5", zw: false, vat_rate: "0", unit: "", total: "1" }),
      invoice: invoice.cleanInvoice({
        ID: 9, invoice_number: "1/2024", annotation: "", due_payment_days: "", subtotal: "1", vat: "2", total: "3",
        payment_type: "2", items: [{ ID: 3, product_name: "Kawa", quantity: "2", price: "5", vat_rate: "8,5", zw: false, value: "10.85", edit: true, unit: "" }],
      }),
      noItems: invoice.cleanInvoice({ invoice_number: "1", items: [] }),
    };
  });
  assert.deepEqual(got.product, { name: "Kawa", price: "12.5", vat_rate: "0" });
  assert.deepEqual(got.invoice, {
    invoice_number: "1/2024",
    payment_type: "2",
    items: [{ ID: 3, product_name: "Kawa", quantity: "2", price: "5", vat_rate: "8.5", zw: false }],
  });
  assert.deepEqual(got.noItems, { invoice_number: "1" });
});

test("PDF file names: number with dashes, then the buyer's name made file-safe", async () => {
  const got = await inPage(async () => {
    const { pdfFileName } = await import("/assets/talvane-form-invoice.js");
    return [
      pdfFileName({ invoice_number: "7/03/2024", c_name: "Łąka Sp. z o.o." }),
      pdfFileName({ invoice_number: "7/03/2024", c_name: "!!! ???" }),
      pdfFileName({ invoice_number: "FV 1", c_name: "Żółć  Gęś\tŚcieżka" }),
      pdfFileName({ invoice_number: "7/03/2024", c_name: "„!?”" }),
    ];
  });
  assert.deepEqual(got, ["7-03-2024-Laka_Sp._z_o.o..pdf", "7-03-2024-_.pdf", "FV 1-Zolc_Ges_Sciezka.pdf", "7-03-2024-.pdf"]);
});

test("field messages of a refused save sit beside their fields", async () => {
  await page.setContent(`<!doctype html><html><body>
    <form id="f">
      <p><label for="name_"><b>Nazwa Firmy</b>:</label><input id="name_" name="name"></p>
      <p><label for="nip_"><b>NIP</b>:</label><input id="nip_" name="nip"></p>
      <table><tr><td><input name="items[0].product_name"></td></tr></table>
      <p><label for="email_"><b>Email</b>:</label><input name="email"><span name="email_error"></span></p>
    </form></body></html>`);
  await page.evaluate(() => {
    window.t__ = { Pole: "Pole", "jest wymagane": "jest wymagane", "musi mieć przynajmniej znaków": "musi mieć przynajmniej znaków",
      "niepoprawny email": "niepoprawny email", "Ten numer faktury już istnieje": "Ten numer faktury już istnieje" };
    window._t = (k) => window.t__[k] ?? "Translation(JS) not found: " + k;
  });
  const got = await inPage(async () => {
    const { showErrors, clearErrors, fieldKey } = await import("/assets/chunk-RJAIQVGC.js");
    const form = document.getElementById("f");
    showErrors({ errors: [
      { field: "Customer.Name", validation: "required", value: "" },
      { field: "Customer.Name", validation: "min", value: "3" },
      { field: "Invoice.Items[0].ProductName", validation: "required", value: "" },
      { field: "Customer.Email", validation: "email", value: "x<b>y</b>" },
      { field: "Invoice.InvoiceNumber", validation: "unique_invoice_number_by_year", value: "1" },
      { validation: "required" },
    ] }, form);
    const blocks = (id) => Array.from(document.querySelectorAll('[id="' + id + '"]')).map((b) => b.textContent);
    const result = {
      keys: ["Invoice.MeNip", "Invoice.CAddress1", "Invoice.Items[0].ProductName", "Customer.Name", "Invoice.Items[12].VatRate"].map(fieldKey),
      name: blocks("name_error"),
      item: blocks("items_0__product_name_error"),
      email: document.querySelector('[name="email_error"]').innerHTML,
      focused: document.activeElement.getAttribute("name"),
      first: form.firstElementChild.textContent,
      second: form.children[1].textContent,
    };
    clearErrors();
    result.left = document.querySelectorAll(".errorField").length;
    return result;
  });
  assert.deepEqual(got.keys, ["me_nip", "c_address_1", "items[0].product_name", "name", "items[12].vat_rate"]);
  assert.deepEqual(got.name, ["Pole Nazwa Firmy jest wymagane.", "Pole Nazwa Firmy musi mieć przynajmniej znaków: 3"]);
  // Line cells carry no label: the message names no field.
  assert.deepEqual(got.item, ["Pole  jest wymagane."]);
  assert.equal(got.email, "Pole Email niepoprawny email.");
  assert.equal(got.focused, "name");
  assert.match(got.first, /^ERROR \{/);
  assert.match(got.second, /^Field \*\[name="invoice_number"\] does not exists\[1\]\. Correct form/);
  assert.equal(got.left, 0);
});

test("Enter moves to the next field of the form and stays in the last one", async () => {
  await page.goto("http://assets.test/");
  await page.setContent(`<!doctype html><html><body><form onsubmit="window.submitted = true; return false">
    <input id="a"><input id="b"><textarea id="c"></textarea><input id="d"></form>
    <script type="module" src="/assets/framework.js"></script></body></html>`);
  await page.waitForFunction(() => typeof window.talvaneShowMessage === "function");
  await page.focus("#a");
  await page.keyboard.press("Enter");
  assert.equal(await page.evaluate(() => document.activeElement.id), "b");
  await page.focus("#d");
  await page.keyboard.press("Enter");
  assert.equal(await page.evaluate(() => document.activeElement.id), "d");
  assert.equal(await page.evaluate(() => window.submitted ?? false), false);
});

test("the print copy keeps what is shown and drops pencils, buttons, party labels and components", async () => {
  await page.goto("http://assets.test/");
  await page.setContent(`<!doctype html><html><head><meta charset="utf-8"></head><body>
    <div id="invoice_html"><form x-data="{ total: 1234.5, name: 'Kowalski', hidden: false, n: '7/2024', d: '2024-03-05' }">
      <label for="invoice_number">Faktura nr</label><span x-text="n"></span>
      <table class="details"><tr><td><p><label for="c_name_"><b>Nazwa Firmy:</b></label>
        <span name="c_name" x-text="name" @click="hidden = true"></span> <span class="edit-icon">✎</span></p></td></tr></table>
      <b id="sum" x-money="total"></b><span id="date" x-date-format="d"></span><p id="gone" x-show="hidden">ukryte</p>
      <input name="annotation" :value="name"><button type="button" @click="total = 0">Usuń</button>
    </form></div>
    <script type="module" src="/assets/framework.js"></script>
    <script defer src="/assets/thirdparty/alpinejs/dist/cdn.min.js"></script></body></html>`);
  await page.waitForFunction(() => document.getElementById("sum").textContent.includes("zł"));
  const got = await inPage(async () => {
    const { printCopy } = await import("/assets/talvane-form-invoice.js");
    const copy = printCopy(document.getElementById("invoice_html"));
    // Put into the page, the copy must stay as it is: no component takes it over.
    document.body.appendChild(copy);
    await new Promise((r) => setTimeout(r, 50));
    const attrs = Array.from(copy.querySelectorAll("*")).flatMap((el) => Array.from(el.attributes).map((a) => a.name));
    return {
      cls: copy.className,
      buttons: copy.querySelectorAll("button").length,
      pencils: copy.querySelectorAll(".edit-icon").length,
      labels: Array.from(copy.querySelectorAll("label")).map((l) => l.textContent),
      sum: copy.querySelector("#sum").textContent,
      date: copy.querySelector("#date").textContent,
      name: copy.querySelector('[name="c_name"]').textContent,
      hidden: copy.querySelector("#gone").style.display,
      input: copy.querySelector('[name="annotation"]').value,
      componentAttrs: attrs.filter((a) => /^(x-|:|@)/.test(a)),
    };
  });
  assert.equal(got.cls, "prePrint");
  assert.equal(got.buttons, 0);
  assert.equal(got.pencils, 0);
  assert.deepEqual(got.labels, ["Faktura nr"]);
  assert.equal(got.sum.replace(/\u00a0/g, " "), "1234,50 zł");
  assert.equal(got.date, "5.03.2024");
  assert.equal(got.name, "Kowalski");
  assert.equal(got.hidden, "none");
  assert.equal(got.input, "Kowalski");
  assert.deepEqual(got.componentAttrs, []);
});

test("a new invoice is dated with the local calendar day, also just after midnight in Poland", async () => {
  const warsaw = await assetsPage(browser, undefined, { timezoneId: "Europe/Warsaw" });
  try {
    const got = await warsaw.evaluate(async () => {
      const { today } = await import("/assets/talvane-form-invoice.js");
      // 23:30 UTC on 4 March is half past midnight on 5 March in Warsaw.
      return [today(new Date("2024-03-04T23:30:00Z")), today(new Date("2024-07-01T21:59:00Z")), today(new Date("2024-07-01T22:00:00Z"))];
    });
    assert.deepEqual(got, ["2024-03-05", "2024-07-01", "2024-07-02"]);
  } finally {
    await warsaw.context().close();
  }
});
