// The seller's profile on the pages: a new invoice opens with the seller from the profile and the
// next number of the profile's numbering; the buyer comes from the VAT white list (a local double of
// the register); a large invoice warns about a seller's account missing from the white list; the
// list shows payment states with the sum still owed; an issued invoice refuses a change on the page.
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const http = require("node:http");
const { useProgram, plain, textOf, typeInto, formState, invoiceFixture } = require("./support/journey");

const profileAccount = "61109010140000071219812874";
let register;

// The register's double: it knows the seller (with accounts other than the profile's) and one buyer.
before(async () => {
  const subjects = {
    "5260250274": { name: "SPRZEDAWCA SP. Z O.O.", statusVat: "Czynny", workingAddress: "UL. DŁUGA 1, 30-001 KRAKÓW", accountNumbers: ["27114020040000300201355387"] },
    "1234563218": { name: "ŁĄKA SPÓŁKA Z O.O.", statusVat: "Czynny", workingAddress: "UL. ŚWIĘTOKRZYSKA 12, 00-916 WARSZAWA", accountNumbers: [] },
  };
  register = http.createServer((req, res) => {
    const m = /^\/api\/search\/nip\/(\d{10})\?date=\d{4}-\d{2}-\d{2}$/.exec(req.url);
    res.setHeader("Content-Type", "application/json");
    res.end(JSON.stringify({ result: { subject: m ? subjects[m[1]] ?? null : null, requestId: "t" } }));
  });
  await new Promise((resolve) => register.listen(0, "127.0.0.1", resolve));
  process.env.QUORVEX_WL_URL = "http://127.0.0.1:" + register.address().port;
});
after(() => register?.close());

const program = useProgram();

function localToday() {
  const now = new Date();
  return [now.getFullYear(), String(now.getMonth() + 1).padStart(2, "0"), String(now.getDate()).padStart(2, "0")].join("-");
}

test("a new invoice opens with the seller from the profile and the next number, and the buyer from the white list", { timeout: 180000 }, async () => {
  const profile = {
    name: "Sprzedawca Sp. z o.o.", nip: "526-025-02-74", address_1: "Długa 1", postcode: "30-001", town: "Kraków",
    bank: "Bank Polski", account: "61 1090 1014 0000 0712 1981 2874", invoice_town: "Wieliczka",
    numbering: "FV/{YYYY}/{MM}/{n}", default_payment_type: "2", default_payment_days: "21",
  };
  const saved = await program.api("/api/v1/settings/1", { json: profile });
  assert.equal(saved.status, 200, JSON.stringify(saved.body));
  const [year, month] = localToday().split("-");
  const earlier = invoiceFixture({ invoice_number: `FV/${year}/${month}/4`, invoice_date: localToday(), sell_date: localToday(), me_name: "Dawna nazwa" });
  assert.equal((await program.api("/api/v1/invoice", { json: earlier })).status, 200);

  const page = await program.newPage();
  await page.goto(program.url + "/invoice/new");
  await page.waitForFunction(() => window.Alpine?.$data(document.querySelector("form"))?.formData.invoice_number);
  const data = (await formState(page)).formData;
  assert.equal(data.invoice_number, `FV/${year}/${month}/5`);
  assert.deepEqual(
    [data.me_name, data.me_nip, data.me_address_1, data.me_postcode, data.me_town, data.me_account, data.invoice_town, data.due_payment_days],
    [profile.name, "5260250274", "Długa 1", "30-001", "Kraków", profileAccount, "Wieliczka", "21"],
  );

  // The buyer's data on request from the white list.
  await typeInto(page, 'input[name="c_nip"]', "1234563218");
  await page.locator("#buttonwhitelist").click();
  await page.waitForFunction(() => document.querySelector('input[name="c_name"]').value === "ŁĄKA SPÓŁKA Z O.O.");
  const buyer = (await formState(page)).formData;
  assert.deepEqual([buyer.c_address_1, buyer.c_postcode, buyer.c_town], ["UL. ŚWIĘTOKRZYSKA 12", "00-916", "WARSZAWA"]);
  // An unknown NIP says so and blocks nothing.
  await typeInto(page, 'input[name="c_nip"]', "5261040828");
  await page.locator("#buttonwhitelist").click();
  await page.locator(".talvane-note").waitFor();
  assert.equal(await textOf(page, ".talvane-note"), "Nie znaleziono tego NIP na białej liście VAT");

  // Above 15 000 zł gross the seller's account must be on the white list: here it is not.
  assert.equal(await page.locator("#accountWarning").isVisible(), false);
  await typeInto(page, 'input[name="items[0].product_name"]', "Maszyna");
  await typeInto(page, 'input[name="items[0].unit"]', "szt");
  await typeInto(page, 'input[name="items[0].price"]', "20000");
  await page.locator("#accountWarning").waitFor({ state: "visible" });
  await typeInto(page, 'input[name="items[0].price"]', "100");
  await page.locator("#accountWarning").waitFor({ state: "hidden" });

  // Saved with the number filled in.
  await page.getByRole("button", { name: "Dodaj Fakturę", exact: true }).click();
  await page.waitForURL(program.url + "/invoice");
  const list = await program.api("/api/v1/invoice?year=" + year);
  assert.deepEqual(list.body.data.map((i) => i.invoice_number).sort(), [`FV/${year}/${month}/4`, `FV/${year}/${month}/5`]);
  assert.deepEqual(page.problems, []);
});

test("the list shows payment states, filters by them and sums what is still owed", { timeout: 180000 }, async () => {
  const year = localToday().slice(0, 4);
  const list = await program.api("/api/v1/invoice?year=" + year);
  const [first, second] = list.body.data;
  const paid = await program.api(`/api/v1/invoice/${first.ID}/payment`, { method: "PUT", json: { paid_amount: first.total } });
  assert.equal(paid.status, 200, JSON.stringify(paid.body));

  const page = await program.newPage();
  await page.goto(program.url + "/invoice");
  const rowOf = (number) => page.locator("table.table-talvane tr", { hasText: number });
  await rowOf(second.invoice_number).waitFor();
  assert.equal(await textOf(page, `tr:has-text("${first.invoice_number}") td.payment-state`), "zapłacona");
  assert.equal(await textOf(page, `tr:has-text("${second.invoice_number}") td.payment-state`), "niezapłacona");
  const owed = (await program.api("/api/v1/invoice?year=" + year)).body.owed;
  assert.equal(owed, second.total);
  const money = new Intl.NumberFormat("pl-PL", { style: "currency", currency: "PLN" }).format(Number(owed));
  assert.equal(await textOf(page, "#owed b"), plain(money));

  await page.locator('select[name="status"]').selectOption("paid");
  await rowOf(second.invoice_number).waitFor({ state: "detached" });
  assert.equal(await rowOf(first.invoice_number).count(), 1);
  assert.deepEqual(page.problems, []);
});

test("an issued invoice shows why a change is refused", { timeout: 180000 }, async () => {
  const list = await program.api("/api/v1/invoice");
  const invoice = list.body.data[0];
  const page = await program.newPage();
  await page.goto(program.url + "/invoice/" + invoice.ID);
  await page.locator("#buttonissue").click();
  await page.locator("#buttonissue").waitFor({ state: "detached" });
  assert.notEqual((await program.api("/api/v1/invoice/" + invoice.ID)).body.data.issued_at, null);

  await page.getByRole("button", { name: "Aktualizuj Fakturę", exact: true }).click();
  await page.locator("form .errorField").first().waitFor();
  assert.equal(await textOf(page, "form .errorField"), "Faktura została wystawiona, nie można jej zmienić ani usunąć");
  assert.deepEqual(page.problems, []);
});
