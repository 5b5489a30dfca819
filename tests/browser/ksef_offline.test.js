// Issuing offline when KSeF cannot be reached: the invoice page offers it once KSeF has not answered for
// a while, says what it means and lets the user choose the mode with the keyboard; the invoice then
// shows its mode and deadline, and the start page and the list warn about the offline invoices whose
// deadline is today or past. In Polish and in English, in a 1366×768 window.
const { test } = require("node:test");
const assert = require("node:assert/strict");
const { useProgram, skipJourneys, plain } = require("./support/journey");

const token = "20261216-EC-BROWSER000-0000000000-02|nip-5260250274|0ffline5ecret";
const nip = "5260250274";

// KSeF cannot be reached (nothing listens there), and the page offers offline issue at once.
const program = useProgram({
  prepare: async () => {
    process.env.QUORVEX_KSEF_URL = "http://127.0.0.1:1/v2";
    process.env.QUORVEX_KSEF_OFFLINE_AFTER = "0";
  },
});

function isoDay(date) {
  return [date.getFullYear(), date.getMonth() + 1, date.getDate()].map((n) => String(n).padStart(2, "0")).join("-");
}

// "2026-12-21" as the pages write it: "21.12.2026".
function shown(day) {
  const [y, m, d] = day.split("-");
  return Number(d) + "." + m + "." + y;
}

function invoiceJson(number, day) {
  return {
    invoice_vat: "true",
    invoice_date: day,
    sell_date: day,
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
    items: [{ product_name: "Kabel", unit: "szt.", quantity: "2", price: "1234.50", vat_rate: "23", zw: false }],
  };
}

async function fitsTheWindow(page) {
  const width = await page.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(width <= 1366, `the page is ${width} pixels wide`);
}

const words = {
  pl: {
    offer: "Możesz wystawić tę fakturę offline.", waiting: "KSeF nie odpowiada od kilku minut", offline: "offline – czeka na wysłanie",
    emergency: "tryb awaryjny – awaria KSeF", offline24: "tryb offline24", by: "wyślij do KSeF do", due: "Termin wysłania do KSeF mija lub minął",
    warning: "Faktury wystawione offline, których termin wysłania do KSeF mija dziś lub już minął:", term: "termin",
  },
  en: {
    offer: "You can issue this invoice offline.", waiting: "KSeF has not answered for a few minutes", offline: "offline – waiting to be sent",
    emergency: "emergency mode – KSeF failure", offline24: "offline24 mode", by: "send to KSeF by", due: "The deadline for sending to KSeF is today or past",
    warning: "Invoices issued offline whose deadline for sending to KSeF is today or past:", term: "deadline",
  },
};

for (const lang of ["pl", "en"]) {
  test(`in the ${lang} interface, an invoice KSeF cannot take is issued offline and its deadline is watched`, { skip: skipJourneys, timeout: 180000 }, async (t) => {
    if (program.notReady(t)) return;
    const w = words[lang];
    assert.equal((await program.api("/api/v1/settings/1", { json: { feature_language: lang, ksef_token: token } })).status, 200);
    const page = await program.newPage();
    await page.setViewportSize({ width: 1366, height: 768 });
    const today = new Date();
    const earlier = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 10);
    const made = [];
    for (const [number, day] of [[`O/1/${lang}`, isoDay(today)], [`O/2/${lang}`, isoDay(earlier)]]) {
      const created = await program.api("/api/v1/invoice", { json: invoiceJson(number, day) });
      assert.equal(created.status, 200, JSON.stringify(created.body));
      made.push(created.body.data);
    }
    const [current, late] = made;

    // Sent with the keyboard; KSeF does not answer, and the page offers offline issue.
    await page.goto(program.url + "/invoice/" + current.ID);
    await page.locator("#buttonksefsend").waitFor();
    await page.locator("#buttonksefsend").focus();
    await page.keyboard.press("Enter");
    const offer = page.locator("#ksefOfflineOffer");
    await offer.waitFor({ timeout: 60000 });
    assert.match(plain(await offer.innerText()), new RegExp(w.offer));
    assert.match(plain(await page.locator("#ksefProblem").innerText()), new RegExp(w.waiting));
    assert.equal(await page.locator("#ksefOfflineMode option").count(), 3);
    await fitsTheWindow(page);

    // The emergency mode, chosen and confirmed with the keyboard.
    await page.locator("#ksefOfflineMode").focus();
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    assert.equal(await page.locator("#ksefOfflineMode").inputValue(), "emergency");
    await page.keyboard.press("Tab");
    assert.equal(await page.evaluate(() => document.activeElement.id), "buttonksefofflineoffer");
    await page.keyboard.press("Enter");
    await page.locator("#ksefState").filter({ hasText: w.offline }).waitFor();
    assert.equal(await offer.isVisible(), false);
    const issued = (await program.api("/api/v1/invoice/" + current.ID)).body.data;
    assert.equal(issued.ksef_offline_mode, "emergency");
    assert.ok(issued.ksef_deadline > isoDay(today), issued.ksef_deadline);
    const deadline = plain(await page.locator("#ksefDeadline").innerText());
    assert.equal(deadline, `${w.emergency} · ${w.by} ${shown(issued.ksef_deadline)}`);

    // Issued offline24 ten days after its date: its deadline has passed.
    const offline = await program.api("/api/v1/invoice/" + late.ID + "/ksef/offline", { json: {} });
    assert.equal(offline.status, 202, JSON.stringify(offline.body));
    const lateDeadline = offline.body.data.ksef_deadline;
    assert.ok(lateDeadline <= isoDay(today), lateDeadline);

    // The start page warns about it alone, and its link leads to the invoice, which says so too.
    await page.goto(program.url + "/");
    const warning = page.locator("#ksefDeadlines");
    await warning.waitFor();
    assert.equal(plain(await page.locator("#ksefDeadlinesTitle").innerText()), w.warning);
    const listed = (await page.locator("#ksefDeadlinesList li").allInnerTexts()).map(plain);
    assert.ok(listed.includes(`O/2/${lang} – ${w.term} ${shown(lateDeadline)}`), listed.join(" | "));
    assert.ok(!listed.some((line) => line.startsWith(`O/1/${lang} `)), listed.join(" | "));
    await page.locator("#ksefDeadlinesList a", { hasText: `O/2/${lang}` }).focus();
    await page.keyboard.press("Enter");
    await page.waitForURL(program.url + "/invoice/" + late.ID);
    const lateShown = page.locator("#ksefDeadline");
    await lateShown.filter({ hasText: w.due }).waitFor();
    assert.equal(plain(await lateShown.innerText()), `${w.offline24} · ${w.due}: ${shown(lateDeadline)}`);
    assert.match(await lateShown.getAttribute("class"), /text-danger/);

    // The list warns as well, and marks the late invoice's deadline.
    await page.goto(program.url + "/invoice");
    await page.locator("#ksefDeadlines").waitFor();
    const row = page.locator("tr", { hasText: `O/2/${lang}` });
    await row.locator(".ksefDeadline").waitFor();
    assert.equal(plain(await row.locator(".ksefDeadline").innerText()), `${w.by} ${shown(lateDeadline)}`);
    assert.match(await row.locator(".ksefDeadline").getAttribute("class"), /text-danger/);
    const currentRow = page.locator("tr", { hasText: `O/1/${lang}` });
    assert.doesNotMatch(await currentRow.locator(".ksefDeadline").getAttribute("class"), /text-danger/);
    await fitsTheWindow(page);
    assert.deepEqual(page.problems, []);
    await page.close();
  });
}
