// The pure logic of the page scripts, run in Chromium on a blank page: amounts in words, money,
// date and VAT display, numbers as typed, the line and total arithmetic in grosze, the cleaning before a save, field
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
    // The page's totals come as exact text with two decimals.
    ["38.44", " trzydzieści osiem zł i czterdzieści cztery gr"],
    ["30.00", " trzydzieści zł"],
    ["0.05", "zero zł i pięć gr"],
    ["12345678901234567.89", " dwanaście biliardów trzysta czterdzieści pięć bilionów sześćset siedemdziesiąt osiem miliardów dziewięćset jeden milionów dwieście trzydzieści cztery tysiące pięćset sześćdziesiąt siedem zł i osiemdziesiąt dziewięć gr"],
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

test("numbers are read as Polish users type them, by one reader, never rounded", async () => {
  const cases = [
    // [typed, places, wire text or problem, value × 10^places]
    ["2,5", 4, "2.5", "25000"],
    ["12,50", 2, "12.5", "1250"],
    ["12.50", 2, "12.5", "1250"],
    ["1 234,56", 2, "1234.56", "123456"],
    ["1\u00a0234\u00a0567,5", 2, "1234567.5", "123456750"],
    ["1\u202f000", 2, "1000", "100000"],
    [" 0,333 ", 4, "0.333", "3330"],
    ["1234.5678", 4, "1234.5678", "12345678"],
    ["98765,4321", 4, "98765.4321", "987654321"],
    [",5", 2, "0.5", "50"],
    ["5,", 2, "5", "500"],
    ["007", 2, "7", "700"],
    ["0", 2, "0", "0"],
    [12.5, 2, "12.5", "1250"],
    ["12,555", 2, "places", ""],
    ["0,33333", 4, "places", ""],
    ["12,5000", 2, "12.5", "1250"],
    ["1,2,3", 2, "format", ""],
    ["1.234,56", 2, "format", ""],
    ["-1", 2, "format", ""],
    ["abc", 2, "format", ""],
    ["1e5", 2, "format", ""],
    [",", 2, "format", ""],
    ["", 2, "empty", ""],
    ["   ", 2, "empty", ""],
    [null, 2, "empty", ""],
  ];
  const got = await inPage(async (rows) => {
    const { readNumber } = await import("/assets/talvane-form.js");
    return rows.map(([typed, places]) => {
      const r = readNumber(typed, places);
      if (r.empty) return ["empty", ""];
      if (r.problem) return [r.problem, ""];
      return [r.text, String(r.units)];
    });
  }, cases);
  cases.forEach(([typed, places, text, units], i) => assert.deepEqual(got[i], [text, units], JSON.stringify(typed) + " with " + places + " places"));
});

test("dates as typed: day.month.year or the stored form, never moved to another day", async () => {
  const cases = [
    // [typed, stored form or problem]
    ["31.12.2026", "2026-12-31"],
    ["1.2.2026", "2026-02-01"],
    [" 05.03.2024 ", "2024-03-05"],
    ["2026-12-31", "2026-12-31"],
    ["29.02.2028", "2028-02-29"],
    ["29.02.2026", "day"],
    ["31.02.2026", "day"],
    ["31.04.2026", "day"],
    ["2026-02-31", "day"],
    ["00.01.2026", "day"],
    ["01.13.2026", "day"],
    ["31.12.1899", "range"],
    ["1.1.2100", "range"],
    ["12/31/2026", "format"],
    ["31.12.26", "format"],
    ["jutro", "format"],
    ["", "empty"],
    [null, "empty"],
  ];
  const got = await inPage(async (rows) => {
    const { readDate } = await import("/assets/talvane-form.js");
    return rows.map(([typed]) => {
      const r = readDate(typed);
      return r.empty ? "empty" : r.problem ?? r.text;
    });
  }, cases);
  cases.forEach(([typed, want], i) => assert.equal(got[i], want, JSON.stringify(typed)));
});

test("the payment term: due date from the issue date and days, and days from a due date", async () => {
  const cases = [
    // [issue date, days, due date] both ways
    ["2026-02-15", "28", "2026-03-15"],
    ["2028-02-15", "28", "2028-03-14"],
    ["2026-12-18", "14", "2027-01-01"],
    ["2026-12-18", "0", "2026-12-18"],
    ["2026-01-01", "365", "2027-01-01"],
  ];
  const got = await inPage(async (rows) => {
    const { dueDateOf, termOfDueDate } = await import("/assets/talvane-form-invoice.js");
    return rows.map(([issued, days, due]) => [dueDateOf(issued, days), termOfDueDate(issued, due.split("-").reverse().join(".")).days]);
  }, cases);
  cases.forEach(([issued, days, due], i) => assert.deepEqual(got[i], [due, days], issued + " + " + days));

  const refused = await inPage(async () => {
    const { dueDateOf, termOfDueDate } = await import("/assets/talvane-form-invoice.js");
    return [
      dueDateOf("2026-02-15", "366"), dueDateOf("2026-02-15", "-1"), dueDateOf("2026-02-15", "2,5"), dueDateOf("", "14"),
      termOfDueDate("2026-02-15", "14.02.2026").problem, termOfDueDate("2026-02-15", "2027-02-16").problem,
      termOfDueDate("2026-02-15", "31.02.2026").problem, termOfDueDate("2026-02-15", "").days,
    ];
  });
  assert.deepEqual(refused, ["", "", "", "", "range", "range", "date", ""]);
});

test("line values and totals: line nets to the grosz, VAT once per rate, gross = net + VAT", async () => {
  const sets = [
    // [what, VAT invoice, lines, [per-rate rows key/net/vat/gross], net, vat, gross]
    ["2,5 × 12,50 at 23 %", true, [{ quantity: "2,5", price: "12,50", vat_rate: "23" }], [["23", "31.25", "7.19", "38.44"]], "31.25", "7.19", "38.44"],
    ["1.5 × 3.33 at 23 %", true, [{ quantity: "1.5", price: "3.33", vat_rate: "23" }], [["23", "5.00", "1.15", "6.15"]], "5.00", "1.15", "6.15"],
    ["VAT of the rate's sum", true, [1, 2, 3].map(() => ({ quantity: "1", price: "0,10", vat_rate: "5" })), [["5", "0.30", "0.02", "0.32"]], "0.30", "0.02", "0.32"],
    ["line nets rounded first", true, [1, 2].map(() => ({ quantity: "0,333", price: "1", vat_rate: "23" })), [["23", "0.66", "0.15", "0.81"]], "0.66", "0.15", "0.81"],
    ["mixed rates and zw in the order of their first lines", true, [
      { quantity: "3", price: "19,99", vat_rate: "8" },
      { quantity: "1", price: "100", zw: true, vat_rate: "0" },
      { quantity: "2", price: "0,99", vat_rate: "23" },
      { quantity: "7", price: "1,15", vat_rate: "8,5" },
      { quantity: "1", price: "10", vat_rate: "8" },
    ], [["8", "69.97", "5.60", "75.57"], ["zw", "100.00", "0.00", "100.00"], ["23", "1.98", "0.46", "2.44"], ["8.5", "8.05", "0.68", "8.73"]], "180.00", "6.74", "186.74"],
    ["plain invoice counts no VAT whatever the rate", false, [{ quantity: "2", price: "10", vat_rate: "23" }], [["zw", "20.00", "0.00", "20.00"]], "20.00", "0.00", "20.00"],
    ["price 0", true, [{ quantity: "1,5", price: "0", vat_rate: "23" }], [["23", "0.00", "0.00", "0.00"]], "0.00", "0.00", "0.00"],
    ["a line that does not read counts as nothing", true, [{ quantity: "abc", price: "10", vat_rate: "23" }, { quantity: "1", price: "10", vat_rate: "23" }], [["23", "10.00", "2.30", "12.30"]], "10.00", "2.30", "12.30"],
  ];
  const got = await inPage(async (rows) => {
    const m = await import("/assets/talvane-form-invoice.js");
    return rows.map(([, vat, lines]) => {
      const s = m.invoiceSummary(lines, vat);
      return {
        rows: s.rows.map((r) => [r.key, m.groszeText(r.net), m.groszeText(r.vat), m.groszeText(r.gross)]),
        totals: [m.groszeText(s.net), m.groszeText(s.vat), m.groszeText(s.gross)],
        complete: s.complete,
      };
    });
  }, sets);
  sets.forEach(([what, , lines, rows, net, vat, gross], i) => {
    assert.deepEqual(got[i].rows, rows, what);
    assert.deepEqual(got[i].totals, [net, vat, gross], what);
    assert.equal(got[i].complete, !lines.some((l) => l.quantity === "abc"), what);
  });
});

test("field messages of typed line values", async () => {
  const cases = [
    [{ quantity: "1,5", price: "0", vat_rate: "23" }, true, ["", "", ""]],
    [{ quantity: "0,33333", price: "12,555", vat_rate: "8,125" }, true, ["Najwyżej cyfr po przecinku: 4", "Najwyżej cyfr po przecinku: 2", "Najwyżej cyfr po przecinku: 2"]],
    [{ quantity: "0", price: "abc", vat_rate: "" }, true, ["Ilość musi być większa od zera", "Wpisz liczbę, np. 12,50", "Podaj stawkę VAT"]],
    [{ quantity: "1000000000", price: "1000000000000", vat_rate: "101" }, true, ["Za duża liczba", "Za duża liczba", "Stawka VAT najwyżej 100 %"]],
    [{ quantity: "1", price: "1", vat_rate: "" }, false, ["", "", ""]],
    [{ quantity: "1", price: "1", vat_rate: "", zw: true }, true, ["", "", ""]],
  ];
  const got = await inPage(async (rows) => {
    const { lineProblem } = await import("/assets/talvane-form-invoice.js");
    return rows.map(([line, vat]) => ["quantity", "price", "vat_rate"].map((key) => lineProblem(line, key, vat)));
  }, cases);
  cases.forEach(([line, vat, messages], i) => assert.deepEqual(got[i], messages, JSON.stringify(line) + " vat " + vat));
});

test("cleaning before a save drops empty entries and what the server computes", async () => {
  const got = await inPage(async () => {
    const form = await import("/assets/talvane-form.js");
    const invoice = await import("/assets/talvane-form-invoice.js");
    return {
      product: form.cleanData({ ID: 4, name: "Kawa", price: "12.5", zw: false, vat_rate: "0", unit: "", total: "1" }),
      invoice: invoice.cleanInvoice({
        ID: 9, invoice_number: "1/2024", annotation: "", due_payment_days: "", subtotal: "1", vat: "2", total: "3",
        payment_type: "2", items: [
          { ID: 3, product_name: "Kawa", quantity: "2", price: "5", vat_rate: "8,5", zw: false, value: "10.85", edit: true, unit: "" },
          { product_name: "Herbata", quantity: "2,5", price: "1\u00a0234,50", vat_rate: "", zw: true },
        ],
      }),
      noItems: invoice.cleanInvoice({ invoice_number: "1", items: [] }),
    };
  });
  assert.deepEqual(got.product, { name: "Kawa", price: "12.5", vat_rate: "0" });
  assert.deepEqual(got.invoice, {
    invoice_number: "1/2024",
    payment_type: "2",
    items: [
      { ID: 3, product_name: "Kawa", quantity: "2", price: "5", vat_rate: "8.5", zw: false },
      { product_name: "Herbata", quantity: "2.5", price: "1234.5", zw: true },
    ],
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
      <table><thead><tr><th>Nazwa towaru</th></tr></thead><tbody><tr><td><input name="items[0].product_name"></td></tr></tbody></table>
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
  // A line cell has no label of its own: the message names the field by its column's head.
  assert.deepEqual(got.item, ["Pole Nazwa towaru jest wymagane."]);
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
