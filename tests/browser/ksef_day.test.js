// A day of sending to KSeF as a user meets it, in Polish and English, against the KSeF test double:
// "Wyślij niewysłane" asks first and says why any invoice was not sent; a correction is sent on its
// own, after the invoice it corrects, with its own number and UPO; when KSeF cannot be reached the
// page says so in the user's language (the technical text behind "szczegóły") and the invoice can be
// issued offline, and is then sent with the offline flag.
const { test, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const { startKsefDouble } = require("./support/ksef_double");
const { useProgram, plain, invoiceFixture } = require("./support/journey");

const token = "20261217-EC-BROWSER000-0000000000-02|nip-5260250274|d4yofk5ef5ecret";
const nip = "5260250274";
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

const ksefNumber = /^5260250274-\d{8}-[0-9A-F]{12}-[0-9A-F]{2}$/;
const today = new Date().toISOString().slice(0, 10);

function invoiceJson(number, overrides = {}) {
  return invoiceFixture({ invoice_number: number, invoice_date: today, sell_date: today, me_nip: nip, c_nip: "7251801126", ...overrides });
}

async function create(number, overrides) {
  const created = await program.api("/api/v1/invoice", { json: invoiceJson(number, overrides) });
  assert.equal(created.status, 200, JSON.stringify(created.body));
  return created.body.data;
}

async function correct(invoice) {
  const line = invoice.items[0];
  const made = await program.api(`/api/v1/invoice/${invoice.ID}/correction`, {
    json: { reason: "Rabat", correction_type: 2, items: [{ ...line, price: "90", corrected_line: line.ID }] },
  });
  assert.equal(made.status, 200, JSON.stringify(made.body));
  return made.body.data;
}

async function stored(id) {
  return (await program.api("/api/v1/invoice/" + id)).body.data;
}

async function language(ui) {
  const res = await program.api("/api/v1/settings/1", { json: { feature_language: ui } });
  assert.equal(res.status, 200, JSON.stringify(res.body));
}

// Presses a button with the keyboard.
async function press(page, selector) {
  await page.locator(selector).focus();
  await page.keyboard.press("Enter");
}

test("set-up: the KSeF token", { timeout: 60000 }, async () => {
  const saved = await program.api("/api/v1/settings/1", { json: { ksef_environment: "test", ksef_token: token } });
  assert.equal(saved.status, 200, JSON.stringify(saved.body));
});

test("\"Wyślij niewysłane\" asks first, naming how many and which, then names the reason of each refusal (pl; en asks and can be cancelled)", { timeout: 180000 }, async () => {
  const tomorrow = new Date(Date.now() + 86400000).toISOString().slice(0, 10);
  await create("ALL/1");
  await create("ALL/2");
  await create("ALL/3", { invoice_date: tomorrow, sell_date: tomorrow });
  const before = (await ksef.control("state")).invoices.length;

  await language("en");
  let page = await program.newPage();
  await page.goto(program.url + "/invoice");
  await press(page, "#buttonksefsendall");
  await page.locator("#ksefSendAllConfirm").waitFor();
  assert.equal(plain(await page.locator("#ksefSendAllQuestion").innerText()).trim(), "Send 3 invoices to KSeF?");
  const listed = plain(await page.locator("#ksefSendAllList").innerText());
  for (const number of ["ALL/1", "ALL/2", "ALL/3"]) assert.ok(listed.includes(number), listed);
  await press(page, "#buttonksefsendallcancel");
  assert.equal(await page.locator("#ksefSendAllConfirm").isVisible(), false);
  assert.equal((await stored((await create("ALL/4")).ID)).ksef_state, "");
  assert.equal((await ksef.control("state")).invoices.length, before);
  assert.deepEqual(page.problems, []);
  await page.close();

  await language("pl");
  page = await program.newPage();
  await page.goto(program.url + "/invoice");
  await press(page, "#buttonksefsendall");
  await page.locator("#ksefSendAllConfirm").waitFor();
  assert.equal(plain(await page.locator("#ksefSendAllQuestion").innerText()).trim(), "Wysłać do KSeF 4 faktur?");
  // Nothing leaves before the user agrees.
  assert.equal((await ksef.control("state")).invoices.length, before);
  await page.keyboard.press("Enter"); // the confirmation has the focus
  await page.locator('#ksefProgress[data-done="true"]').waitFor({ timeout: 120000 });
  const progress = plain(await page.locator("#ksefProgress").innerText());
  assert.match(progress, /Wysłano 3 z 3/);
  assert.match(progress, /nie wysłano: 1/);
  const refusals = plain(await page.locator("#ksefRefusals").innerText());
  assert.match(refusals, /ALL\/3: nie wysłano: data wystawienia jest w przyszłości/);
  assert.equal((await ksef.control("state")).invoices.length, before + 3);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test("a correction is sent on its own after the invoice it corrects, with its own KSeF number; the UPO is offered for download (pl)", { timeout: 180000 }, async () => {
  await language("pl");
  const invoice = await create("KOR/A/1");
  const page = await program.newPage();
  await page.goto(program.url + "/invoice/" + invoice.ID);
  await page.locator("#ksefState").filter({ hasText: "niewysłana" }).waitFor();
  await press(page, "#buttonksefsend");
  await page.locator("#ksefState").filter({ hasText: /^wysłana$/ }).waitFor({ timeout: 60000 });
  const number = plain(await page.locator("#ksefNumber").innerText()).trim();
  assert.match(number, ksefNumber);
  // KSeF's receipt, once kept, is offered on the page.
  await page.locator("#ksefUpo").waitFor({ timeout: 60000 });
  const [download] = await Promise.all([page.waitForEvent("download"), press(page, "#ksefUpo")]);
  assert.equal(download.suggestedFilename(), number + "-UPO.xml");
  assert.ok(fs.readFileSync(await download.path(), "utf8").includes(`<NumerKSeFDokumentu>${number}</NumerKSeFDokumentu>`));

  const correction = await correct(invoice);
  await page.goto(program.url + "/invoice/" + correction.ID);
  await page.locator("#ksefState").filter({ hasText: "niewysłana" }).waitFor();
  assert.equal(plain(await page.locator("#ksefNumber").innerText()).trim(), "");
  await press(page, "#buttonksefsend");
  await page.locator("#ksefState").filter({ hasText: /^wysłana$/ }).waitFor({ timeout: 60000 });
  const own = plain(await page.locator("#ksefNumber").innerText()).trim();
  assert.match(own, ksefNumber);
  assert.notEqual(own, number);
  assert.equal((await stored(invoice.ID)).ksef_number, number);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test("a correction of a queued invoice waits for the invoice's KSeF number, saying so, then is sent (en)", { timeout: 180000 }, async () => {
  await language("en");
  await ksef.control("hold", { polls: 40 }); // the invoice waits for its number some 20 s
  try {
    const invoice = await create("KOR/B/1");
    assert.equal((await program.api(`/api/v1/invoice/${invoice.ID}/ksef/send`, { json: {} })).status, 202);
    const correction = await correct(invoice);
    assert.equal(correction.ksef_state, "");
    const page = await program.newPage();
    await page.goto(program.url + "/invoice/" + correction.ID);
    await page.locator("#ksefState").filter({ hasText: "not sent" }).waitFor();
    await press(page, "#buttonksefsend");
    await page.locator("#ksefProblem").filter({ hasText: "The correction waits until the corrected invoice has its KSeF number." }).waitFor({ timeout: 30000 });
    assert.equal(await page.locator("#ksefState").innerText(), "queued");
    await page.locator("#ksefState").filter({ hasText: /^sent$/ }).waitFor({ timeout: 120000 });
    const sentInvoice = await stored(invoice.ID);
    const sentCorrection = await stored(correction.ID);
    assert.match(sentCorrection.ksef_number, ksefNumber);
    const order = (await ksef.control("state")).invoices.map((i) => i.ksef_number);
    assert.ok(order.indexOf(sentCorrection.ksef_number) > order.indexOf(sentInvoice.ksef_number), JSON.stringify(order));
    assert.deepEqual(page.problems, []);
    await page.close();
  } finally {
    await ksef.control("hold", { polls: 0 });
  }
});

for (const [ui, texts] of [
  ["pl", { unreachable: "Nie można połączyć się z KSeF.", details: "szczegóły", offline: "offline – czeka na wysłanie", sent: "wysłana" }],
  ["en", { unreachable: "KSeF cannot be reached.", details: "details", offline: "offline – waiting to be sent", sent: "sent" }],
]) {
  test(`KSeF out of reach: the page says so in the user's language and the invoice can still be issued offline, then is sent with the offline flag (${ui})`, { timeout: 180000 }, async () => {
    await language(ui);
    for (const op of ["certs", "challenge", "auth", "redeem", "refresh", "open", "send"]) {
      await ksef.control("fault", { op, action: "drop", times: 1000 });
    }
    try {
      const invoice = await create("OFF/" + ui);
      const page = await program.newPage();
      await page.goto(program.url + "/invoice/" + invoice.ID);
      await page.locator("#buttonksefsend").waitFor();
      await press(page, "#buttonksefsend");
      await page.locator("#ksefProblem").filter({ hasText: texts.unreachable }).waitFor({ timeout: 60000 });
      // The technical text is behind the toggle.
      const details = page.locator("#ksefDetails");
      assert.equal(plain(await details.locator("summary").innerText()).trim(), texts.details);
      assert.equal(await page.locator("#ksefError").isVisible(), false);
      await details.locator("summary").focus();
      await page.keyboard.press("Enter");
      await page.locator("#ksefError").waitFor();
      assert.ok((await page.locator("#ksefError").innerText()).length > 0);
      // The way out stays open while the invoice waits.
      await page.locator("#buttonksefoffline").waitFor();
      await press(page, "#buttonksefoffline");
      await page.locator("#ksefState").filter({ hasText: texts.offline }).waitFor();
      await ksef.control("clear");
      await page.locator("#ksefState").filter({ hasText: new RegExp("^" + texts.sent + "$") }).waitFor({ timeout: 120000 });
      const number = (await stored(invoice.ID)).ksef_number;
      const taken = (await ksef.control("state")).invoices.find((i) => i.ksef_number === number);
      assert.equal(taken?.offline, true, JSON.stringify(taken));
      assert.deepEqual(page.problems, []);
      await page.close();
    } finally {
      await ksef.control("clear");
    }
  });
}
