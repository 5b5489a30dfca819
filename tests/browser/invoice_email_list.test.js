// E-mailing from the invoice list and payment reminders, with the keyboard only, in a 1366×768 window:
// the rows selected with Space ("select all shown", then one left out), each invoice going to its own
// buyer with its PDF, the ones that cannot go listed with the reason, one refused by the mail server
// shown as not sent with the server's answer while the others are sent; a reminder template typed in
// the settings and a reminder sent from an overdue invoice's page to where the invoice went, with the
// amount still owed; once more in English from the list. A real SMTP server on loopback receives the
// messages, and Python's email module reads them.
const { test, after } = require("node:test");
const assert = require("node:assert/strict");
const { startSmtpDouble } = require("./support/smtp_double");
const { useProgram, skipJourneys, plain, textOf } = require("./support/journey");

let smtp;
const program = useProgram({
  printing: true,
  prepare: async () => {
    smtp = await startSmtpDouble();
  },
});
after(async () => {
  await smtp?.stop();
});

// An invoice of "Zakład Żółw" for a consumer (no tax number: it may be e-mailed at once) unless nip is
// given; issued on `date`, due 14 days later; 10 036,99 zł net + 23 % = 12 345,50 zł.
function invoiceJson(number, buyer, email, { nip = "", date = "2026-10-31" } = {}) {
  return {
    invoice_vat: "true",
    invoice_date: date,
    sell_date: date,
    invoice_town: "Kraków",
    invoice_number: number,
    c_name: buyer,
    c_nip: nip,
    c_postcode: "90-001",
    c_town: "Łódź",
    c_address_1: "Piotrkowska 1",
    c_email: email,
    me_name: "Zakład Żółw",
    me_nip: "5260250274",
    me_postcode: "31-147",
    me_town: "Kraków",
    me_address_1: "Długa 5",
    me_account: "61109010140000071219812874",
    payment_type: "2",
    due_payment_days: "14",
    items: [{ product_name: "Usługa księgowa", unit: "usł.", quantity: "1", price: "10036.99", vat_rate: "23", zw: false }],
  };
}

async function create(body) {
  const created = await program.api("/api/v1/invoice", { json: body });
  assert.equal(created.status, 200, JSON.stringify(created.body));
  return created.body.data.ID;
}

async function press(page, selector, key = "Enter") {
  await page.locator(selector).focus();
  await page.keyboard.press(key);
}

async function typeOver(page, selector, value) {
  await page.locator(selector).focus();
  await page.keyboard.press("Control+A");
  await page.keyboard.press("Delete");
  await page.keyboard.type(String(value));
}

// The list's lines once no invoice is waiting any more: { number: "state text" }.
async function settledLines(page) {
  await page.locator("#mailSelectedList li").first().waitFor();
  for (let i = 0; i < 300; i++) {
    const states = await page.locator("#mailSelectedList li").evaluateAll((items) => items.map((li) => li.dataset.state));
    if (!states.includes("queued")) break;
    await new Promise((r) => setTimeout(r, 200));
  }
  const lines = {};
  for (const li of await page.locator("#mailSelectedList li").all()) {
    const text = plain(await li.innerText());
    lines[text.split(" — ")[0]] = { state: await li.getAttribute("data-state"), text };
  }
  return lines;
}

const ids = {};

test("the selected invoices go each to its own buyer, the ones that cannot go are named, and a reminder follows", { skip: skipJourneys, timeout: 300000 }, async (t) => {
  if (program.notReady(t)) return;
  const account = { smtp_host: "127.0.0.1", smtp_port: String(smtp.port), smtp_security: "none", mail_from: "biuro@zolw.pl", mail_from_name: "Zakład Żółw" };
  assert.equal((await program.api("/api/v1/settings/1", { json: account })).status, 200);
  ids.left = await create(invoiceJson("FV/9/2026", "Pominięty Klient", "pominiety@example.pl", { date: "2026-12-18" }));
  ids.anna = await create(invoiceJson("FV/10/2026", "Anna Nowak", "anna@nowak.pl"));
  ids.none = await create(invoiceJson("FV/11/2026", "Jan Bez Adresu", ""));
  ids.jan = await create(invoiceJson("FV/12/2026", "Jan Kowalski", "jan@kowalski.pl"));
  ids.firm = await create(invoiceJson("FV/13/2026", "Łąka Sp. z o.o.", "faktury@laka.pl", { nip: "7251801126" }));
  ids.ewa = await create(invoiceJson("FV/14/2026", "Ewa Wiśniewska", "ewa@wisniewska.pl", { date: "2026-12-18" }));

  const page = await program.newPage();
  await page.setViewportSize({ width: 1366, height: 768 });
  await page.goto(program.url + "/invoice");
  await page.locator("input.selectInvoice").nth(5).waitFor();
  // Space on "select all shown" ticks every row; Tab walks the rows' boxes, and Space leaves one out.
  await press(page, "#selectAllShown", " ");
  assert.equal(await page.locator("input.selectInvoice:checked").count(), 6);
  await page.locator(`input.selectInvoice[value="${ids.left}"]`).focus();
  await page.keyboard.press("Shift+Tab");
  const before = await page.evaluate(() => document.activeElement.value);
  await page.keyboard.press("Tab");
  assert.equal(await page.evaluate(() => document.activeElement.value), String(ids.left));
  assert.notEqual(before, String(ids.left));
  await page.keyboard.press(" ");
  assert.equal(await page.locator("input.selectInvoice:checked").count(), 5);
  assert.equal(await page.locator(`input.selectInvoice[value="${ids.left}"]`).getAttribute("aria-label"), "Zaznacz FV/9/2026");

  // The server refuses the second message it is given for good.
  smtp.plan(["accept", [554, "5.2.2 Mailbox full"], "accept"]);
  await press(page, "#buttonmailselected");
  const lines = await settledLines(page);
  assert.equal(Object.keys(lines).length, 5, JSON.stringify(lines));
  assert.match(lines["FV/11/2026"].text, /nie wysłano: Nabywca nie ma adresu e-mail/);
  assert.match(lines["FV/13/2026"].text, /nie wysłano: Faktura musi najpierw otrzymać numer KSeF/);
  const sentNumbers = ["FV/10/2026", "FV/12/2026", "FV/14/2026"].filter((n) => lines[n].state === "sent");
  const failed = ["FV/10/2026", "FV/12/2026", "FV/14/2026"].filter((n) => lines[n].state === "failed");
  assert.equal(sentNumbers.length, 2, JSON.stringify(lines));
  assert.equal(failed.length, 1);
  assert.match(lines[failed[0]].text, /nie wysłano: 554 5\.2\.2 Mailbox full/);
  assert.match(await textOf(page, "#mailSelectedProgress"), /Wysłano 2 z 3/);

  const buyers = { "FV/10/2026": ["anna@nowak.pl", "FV-10-2026-Anna_Nowak.pdf", ids.anna], "FV/12/2026": ["jan@kowalski.pl", "FV-12-2026-Jan_Kowalski.pdf", ids.jan], "FV/14/2026": ["ewa@wisniewska.pl", "FV-14-2026-Ewa_Wisniewska.pdf", ids.ewa] };
  const got = await smtp.waitFor(2);
  assert.equal(got.length, 2);
  for (const number of sentNumbers) {
    const [address, file, id] = buyers[number];
    const message = got.find((m) => m.rcpt_tos[0] === address);
    assert.ok(message, "no message to " + address);
    assert.deepEqual(message.defects, []);
    assert.deepEqual(message.rcpt_tos, [address]);
    assert.equal(message.headers.Subject, `Faktura ${number} od Zakład Żółw`);
    assert.match(message.text, new RegExp(`fakturę ${number} na kwotę 12\u00a0345,50\u00a0zł`));
    assert.equal(message.attachments[0].filename, file);
    const pdf = await program.api("/api/v1/invoice/" + id + "/pdf", { binary: true });
    assert.ok(smtp.bytes(message.attachments[0]).equals(pdf.body), number + ": the PDF differs from the API's");
  }
  assert.ok(!got.some((m) => m.rcpt_tos[0] === buyers[failed[0]][0]));

  // The reminder's own template, typed in the settings.
  await page.goto(program.url + "/settings/1");
  await page.locator("#mailTemplates summary").focus();
  await page.keyboard.press("Enter");
  await page.locator("#reminder_subject_pl").waitFor();
  assert.match(await page.inputValue("#reminder_text_pl"), /Pozostało do zapłaty: \{owed\}/);
  await typeOver(page, "#reminder_subject_pl", "Zaległa płatność: faktura {number}, {days_overdue} dni po terminie {due_date}");
  await press(page, "#buttonmailtemplates");
  await page.locator("#mailTemplatesResult").filter({ hasText: "Szablony zapisane" }).waitFor();

  // Anna's invoice went to her; 2 345,50 zł of it was paid since. A reminder from its page goes to the
  // same address with what she still owes.
  assert.equal((await program.api("/api/v1/invoice/" + ids.anna + "/payment", { method: "PUT", json: { paid_amount: "2345.50", paid_date: "2026-11-20" } })).status, 200);
  const reminded = ids.anna;
  await page.goto(program.url + "/invoice/" + ids.ewa);
  await page.locator("#mailLog tbody tr").first().waitFor();
  assert.equal(await page.locator("#buttonreminder").isVisible(), false, "Ewa's invoice is not due yet");
  await page.goto(program.url + "/invoice/" + reminded);
  await page.locator("#buttonreminder").waitFor();
  await press(page, "#buttonreminder");
  await page.locator("#mailNotice").filter({ hasText: "Przypomnienie czeka na wysłanie" }).waitFor();
  await page.locator('#mailLog tbody tr[data-kind="reminder"][data-state="sent"]').waitFor({ timeout: 60000 });
  assert.match(await textOf(page, '#mailLog tbody tr[data-kind="reminder"]'), /przypomnienie/);
  const daysLate = Math.round((Date.UTC(...new Date().toISOString().slice(0, 10).split("-").map((v, i) => Number(v) - (i === 1 ? 1 : 0))) - Date.UTC(2026, 10, 14)) / 86400000);
  const all = await smtp.waitFor(3);
  const reminder = all[2];
  assert.deepEqual(reminder.defects, []);
  assert.deepEqual(reminder.rcpt_tos, ["anna@nowak.pl"]);
  assert.equal(reminder.headers.Subject, `Zaległa płatność: faktura FV/10/2026, ${daysLate} dni po terminie 14.11.2026`);
  assert.match(reminder.text, /Pozostało do zapłaty: 10\u00a0000,00\u00a0zł/);
  assert.match(reminder.text, /Numer rachunku: 61 1090 1014 0000 0712 1981 2874/);
  assert.deepEqual(reminder.attachments.map((a) => a.filename), ["FV-10-2026-Anna_Nowak.pdf"]);
  assert.deepEqual(page.problems, []);
});

test("in English the list sends reminders for the overdue ones and names the others", { skip: skipJourneys, timeout: 120000 }, async (t) => {
  if (program.notReady(t)) return;
  assert.ok(ids.jan, "the first journey made the invoices");
  assert.equal((await program.api("/api/v1/settings/1", { json: { feature_language: "en", invoice_language: "en" } })).status, 200);
  const before = smtp.received().length;
  const page = await program.newPage();
  await page.setViewportSize({ width: 1366, height: 768 });
  await page.goto(program.url + "/invoice");
  await page.locator("input.selectInvoice").nth(5).waitFor();
  assert.equal((await page.locator("#buttonreminderselected").innerText()).trim(), "Send a reminder");
  await press(page, `input.selectInvoice[value="${ids.jan}"]`, " ");
  await press(page, `input.selectInvoice[value="${ids.ewa}"]`, " ");
  await press(page, "#buttonreminderselected");
  const lines = await settledLines(page);
  assert.match(lines["FV/14/2026"].text, /not sent: The invoice is not overdue/);
  assert.equal(lines["FV/12/2026"].state, "sent", JSON.stringify(lines));
  assert.match(await textOf(page, "#mailSelectedProgress"), /1/);
  const got = await smtp.waitFor(before + 1);
  const message = got[before];
  assert.deepEqual(message.rcpt_tos, ["jan@kowalski.pl"]);
  assert.equal(message.headers.Subject, "Payment reminder: invoice FV/12/2026 from Zakład Żółw");
  assert.match(message.text, /Amount still owed: 12\u00a0345,50\u00a0zł/);
  assert.match(message.text, /was due on 14\.11\.2026/);
  assert.deepEqual(page.problems, []);
});
