// Shared steps of the journeys: a fresh program and browser per test file, and small helpers
// for reading what the pages show.
const { before, after } = require("node:test");
const { launch } = require("./browser");
const { startServer, serverBuilt } = require("./server");

// Kept for the journeys' `{ skip: skipJourneys }`: never skipped. Without a built program the file's
// set-up fails, and so do its journeys.
const skipJourneys = false;

// The pages and the JSON API that the journeys drive; a journey fails when one of them is not served.
const needed = ["/customer/new", "/product/new", "/invoice/new", "/settings/1", "/api/v1/invoice", "/api/v1/product/unique"];

async function missingPieces(api) {
  const missing = [];
  for (const address of needed) {
    if ((await api(address)).status !== 200) missing.push(address);
  }
  return missing;
}

// Starts the program and Chromium before the file's tests and stops both after them; options go to
// startServer (printing: the program prints PDF files); options.prepare() runs and is awaited first
// (node runs a file's own before hooks at the same time as this one). A test starts with
// `if (program.notReady(t)) return;`, which fails it when the program is not ready.
function useProgram(options = {}) {
  const ctx = {};
  before(async () => {
    if (!serverBuilt()) throw new Error("build/tests/quorvex_serve is not built: run scripts/build.sh");
    if (options.prepare) await options.prepare();
    ctx.server = await startServer(options);
    ctx.api = ctx.server.api;
    ctx.url = ctx.server.url;
    const missing = await missingPieces(ctx.api);
    if (missing.length > 0) {
      ctx.unready = "the program does not serve " + missing.join(", ") + " yet";
      return;
    }
    ctx.browser = await launch();
  });
  // Throws (the journey fails) when the program does not serve what the journeys need.
  ctx.notReady = () => {
    if (ctx.unready) throw new Error(ctx.unready);
    return false;
  };
  after(async () => {
    await ctx.browser?.close();
    await ctx.server?.stop();
  });
  // A new page, carrying the secret's cookie as the program's window does, whose console errors and
  // failed page scripts are collected in page.problems.
  ctx.newPage = async () => {
    const page = await ctx.server.newPage(ctx.browser, { acceptDownloads: true });
    page.problems = [];
    page.on("pageerror", (err) => page.problems.push(String(err)));
    return page;
  };
  return ctx;
}

// Visible text with the blanks that number formatting uses turned into plain ones.
function plain(text) {
  return String(text).replace(/[\u00a0\u202f]/g, " ").replace(/[ \t]+/g, " ");
}

async function textOf(page, selector) {
  return plain(await page.locator(selector).first().innerText());
}

// Types into a field the way a user does, so that the page's key and change handlers run.
async function typeInto(page, selector, value) {
  const field = page.locator(selector).first();
  await field.click();
  await field.fill("");
  await field.pressSequentially(String(value));
  await field.press("Tab");
}

// What the page's first form component holds: its record and the invoice totals.
function formState(page) {
  return page.evaluate(() => {
    const data = window.Alpine.$data(document.querySelector("form"));
    const { formData, total, total_vat: totalVat, total_netto: totalNetto, slownie } = data;
    return JSON.parse(JSON.stringify({ formData, total, total_vat: totalVat, total_netto: totalNetto, slownie }));
  });
}

// Fills the header and both parties of a new invoice form (the parts a journey does not test).
async function fillInvoiceHeader(page, number) {
  for (const [name, value] of [
    ["invoice_town", "Kraków"], ["invoice_number", number], ["me_name", "Quorvex Test"], ["me_postcode", "30-001"],
    ["me_town", "Kraków"], ["me_address_1", "Rynek 1"], ["me_nip", "6750000007"], ["c_name", "Kowalski i Syn"],
    ["c_postcode", "00-001"], ["c_town", "Warszawa"], ["c_address_1", "Długa 5"],
  ]) {
    await page.locator(`input[name="${name}"]`).fill(value);
  }
}

// Types one invoice line with the keyboard: { name, unit, quantity, price, rate, zw }. Line n > 0
// is added with the form's button first.
async function typeLine(page, n, line) {
  if (n > 0) {
    await page.locator("#buttonaddline").click();
    await page.locator(`[name="items[${n}].product_name"]`).waitFor();
  }
  await typeInto(page, `[name="items[${n}].product_name"]`, line.name ?? "Towar " + n);
  await typeInto(page, `[name="items[${n}].unit"]`, line.unit ?? "szt.");
  await typeInto(page, `[name="items[${n}].quantity"]`, line.quantity);
  await typeInto(page, `[name="items[${n}].price"]`, line.price);
  if (line.zw) {
    await page.locator(`[name="items[${n}].zw"]`).check();
  } else if (line.rate !== undefined) {
    await typeInto(page, `[name="items[${n}].vat_rate"]`, line.rate);
  }
}

// Amount text as shown ("1 234,56 zł", "-") as grosze, or null.
function groszeShown(text) {
  const m = /^(-?[\d\s]+),(\d{2})\s*zł$/.exec(plain(text).trim());
  return m ? BigInt(m[1].replace(/\s/g, "")) * 100n + BigInt(m[2]) : null;
}

// A valid invoice for the JSON API, to set up the lists.
function invoiceFixture(overrides = {}) {
  return {
    invoice_vat: "true",
    invoice_number: "FV/1",
    invoice_date: "2024-05-10",
    sell_date: "2024-05-10",
    invoice_town: "Kraków",
    me_name: "Quorvex Test",
    me_postcode: "30-001",
    me_town: "Kraków",
    me_address_1: "Rynek 1",
    me_nip: "6750000007",
    c_name: "Kowalski i Syn",
    c_postcode: "00-001",
    c_town: "Warszawa",
    c_address_1: "Długa 5",
    c_nip: "5261040828",
    payment_type: "2",
    due_payment_days: "14",
    items: [{ product_name: "Konsultacja", unit: "godz.", quantity: "1", price: "100", vat_rate: "23" }],
    ...overrides,
  };
}

module.exports = { useProgram, skipJourneys, plain, textOf, typeInto, formState, invoiceFixture, fillInvoiceHeader, typeLine, groszeShown };
