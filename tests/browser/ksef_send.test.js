// Sending to KSeF from the pages, against the KSeF test double: the token typed once in the settings
// (and never shown again), "Wyślij do KSeF" on an invoice until it shows its KSeF number, the list's
// action that sends every unsent invoice with its progress, and the printed invoice's QR code.
const { test, after } = require("node:test");
const assert = require("node:assert/strict");
const { startKsefDouble } = require("./support/ksef_double");
const { useProgram, skipJourneys } = require("./support/journey");

const token = "20261216-EC-BROWSER000-0000000000-01|nip-5260250274|b4rowser5ecret";
const nip = "5260250274";
let ksef;

// The double listens before the program starts, so that the program's address points at it.
const program = useProgram({
  prepare: async () => {
    ksef = await startKsefDouble(token, nip);
    process.env.QUORVEX_KSEF_URL = ksef.url;
  },
});
after(async () => {
  await ksef?.stop();
});

function invoiceJson(number) {
  return {
    invoice_vat: "true",
    invoice_date: "2026-03-07",
    sell_date: "2026-03-07",
    invoice_town: "Kraków",
    invoice_number: number,
    c_name: "Łąka Sp. z o.o.",
    c_nip: "7251801126",
    c_postcode: "90-001",
    c_town: "Łódź",
    c_address_1: "Piotrkowska 1",
    me_name: "Zakład Żółw",
    me_nip: nip,
    me_postcode: "31-147",
    me_town: "Kraków",
    me_address_1: "Długa 5",
    payment_type: "2",
    due_payment_days: "14",
    items: [{ product_name: "Kabel", unit: "szt.", quantity: "2", price: "10.50", vat_rate: "23", zw: false }],
  };
}

const ksefNumber = /^5260250274-\d{8}-[0-9A-F]{12}-[0-9A-F]{2}$/;

test("the token is saved from the settings, an invoice is sent with its button, the rest from the list", { skip: skipJourneys, timeout: 180000 }, async (t) => {
  if (program.notReady(t)) return;
  const page = await program.newPage();

  await page.goto(program.url + "/settings/1");
  await page.locator("#ksefTokenSet").filter({ hasText: /Brak tokenu/ }).waitFor();
  await page.selectOption("#ksef_environment", "demo");
  await page.fill("#ksef_token", token);
  await page.click("#buttonksefToken");
  await page.locator("#ksefTokenSet").filter({ hasText: "Token jest zapisany" }).waitFor();
  assert.equal(await page.inputValue("#ksef_token"), "");
  const settings = await program.api("/api/v1/settings/1");
  assert.equal(settings.body.data.ksef_environment, "demo");
  assert.equal(settings.body.data.ksef_token_set, true);
  await page.reload();
  await page.locator("#ksefTokenSet").filter({ hasText: "Token jest zapisany" }).waitFor();
  assert.ok(!(await page.content()).includes("b4rowser5ecret"));

  const ids = [];
  for (const number of ["1/03/2026", "2/03/2026", "3/03/2026"]) {
    const created = await program.api("/api/v1/invoice", { json: invoiceJson(number) });
    assert.equal(created.status, 200, JSON.stringify(created.body));
    ids.push(created.body.data.ID);
  }

  await page.goto(program.url + "/invoice/" + ids[0]);
  await page.locator("#ksefState").filter({ hasText: "niewysłana" }).waitFor();
  await page.click("#buttonksefsend");
  try {
    await page.locator("#ksefState").filter({ hasText: /^wysłana$/ }).waitFor({ timeout: 60000 });
  } catch (error) {
    const stored = await program.api("/api/v1/invoice/" + ids[0]);
    throw new Error("not sent: " + (await page.locator("#ksefSend").innerText()) + " / " + JSON.stringify(stored.body.data));
  }
  const shown = (await page.locator("#ksefNumber").innerText()).trim();
  assert.match(shown, ksefNumber);
  assert.equal(await page.locator("#buttonksefsend").isVisible(), false);
  assert.deepEqual(page.problems, []);

  // The printed invoice carries the verification code with the number under it.
  await page.goto(program.url + "/invoice/" + ids[0] + "/print");
  assert.equal(await page.locator("svg.ksefQr").count(), 1);
  assert.equal((await page.locator("#ksefLabel").innerText()).trim(), shown);

  // The list sends the two others, and follows them while KSeF takes its time over each.
  await ksef.control("hold", { polls: 3 });
  await page.goto(program.url + "/invoice");
  await page.click("#buttonksefsendall");
  await page.locator("#ksefSendAllConfirm").waitFor();
  await page.click("#buttonksefsendallconfirm");
  await page.locator('#ksefProgress[data-done="true"]').waitFor({ timeout: 90000 });
  assert.match(await page.locator("#ksefProgress").innerText(), /Wysłano 2 z 2/);
  for (const id of ids) {
    const stored = await program.api("/api/v1/invoice/" + id);
    assert.equal(stored.body.data.ksef_state, "sent");
    assert.match(stored.body.data.ksef_number, ksefNumber);
  }
  const state = await ksef.control("state");
  assert.equal(state.invoices.length, 3);
  assert.deepEqual(page.problems, []);
});
