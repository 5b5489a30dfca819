// The invoice list's states, with the keyboard only, in Polish and in English: a column with the KSeF
// state and the drafts, filters by both, a search that finds the town and letters typed without their
// Polish marks, "Drukuj" that shows the PDF (not the edit page), and a draft deleted after a
// confirmation while an issued invoice offers no deletion. The list asks only for the keys it shows.
const { test, after } = require("node:test");
const assert = require("node:assert/strict");
const { startKsefDouble } = require("./support/ksef_double");
const { useProgram, plain, invoiceFixture } = require("./support/journey");

const token = "20261216-EC-BROWSER000-0000000000-01|nip-5260250274|b4rowser5ecret";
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

const texts = {
  pl: { draft: "szkic", unsent: "niewysłana", sent: "wysłana", question: "Usunąć szkic faktury", del: "Usuń", print: "Drukuj" },
  en: { draft: "draft", unsent: "not sent", sent: "sent", question: "Delete the draft invoice", del: "Delete", print: "Print" },
};

async function setLanguage(lang) {
  const res = await program.api("/api/v1/settings/1", { json: { feature_language: lang } });
  assert.equal(res.status, 200, JSON.stringify(res.body));
}

async function create(overrides) {
  const res = await program.api("/api/v1/invoice/", { json: invoiceFixture({ me_nip: nip, invoice_date: "2025-03-07", sell_date: "2025-03-07", ...overrides }) });
  assert.equal(res.status, 200, JSON.stringify(res.body));
  return res.body.data;
}

async function rows(page) {
  return page.locator("table.table-talvane tbody tr").evaluateAll((trs) =>
    trs.filter((r) => r.style.display !== "none").map((r) => r.innerText.replace(/\s+/g, " ").trim()));
}

// Waits until read() gives `expected` (5 s at most), then compares.
async function eventually(read, expected, what) {
  let got;
  for (let i = 0; i < 50; i++) {
    got = await read();
    if (JSON.stringify(got) === JSON.stringify(expected)) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.deepEqual(got, expected, what);
}

const numbers = async (page) => (await rows(page)).map((r) => /S\/\w+\/\d/.exec(r)?.[0]).filter(Boolean);

for (const lang of ["pl", "en"]) {
  const T = texts[lang];

  test(`${lang}: the list shows and filters the KSeF state and drafts, searches towns without Polish marks, prints and deletes drafts`, { timeout: 180000 }, async () => {
    await setLanguage(lang);
    const tag = lang.toUpperCase();
    const issued = await create({ invoice_number: `S/${tag}/1`, c_name: "Żółć Sp. z o.o.", c_town: "Łódź" });
    assert.equal((await program.api(`/api/v1/invoice/${issued.ID}/issue`, { method: "POST", json: {} })).status, 200);
    const draft = await create({ invoice_number: `S/${tag}/2`, c_name: "Nowak", c_town: "Gdańsk" });
    const sent = await create({ invoice_number: `S/${tag}/3`, c_name: "Adamczyk", c_town: "Kraków" });
    assert.equal((await program.api("/api/v1/settings/1", { json: { ksef_token: token } })).status, 200);
    assert.equal((await program.api(`/api/v1/invoice/${sent.ID}/ksef/send`, { method: "POST", json: {} })).status, 202);
    for (let i = 0; i < 100; i++) {
      if ((await program.api(`/api/v1/invoice/${sent.ID}`)).body.data.ksef_state === "sent") break;
      await new Promise((r) => setTimeout(r, 200));
    }
    assert.equal((await program.api(`/api/v1/invoice/${sent.ID}`)).body.data.ksef_state, "sent");

    const page = await program.newPage();
    await page.setViewportSize({ width: 1366, height: 768 });
    const asked = [];
    // The PDF may open in a window of its own: the context sees its requests too.
    page.context().on("request", (req) => {
      const url = new URL(req.url());
      if (url.pathname === "/api/v1/invoice/" || /^\/api\/v1\/invoice\/\d+\/pdf$/.test(url.pathname)) asked.push(url);
    });
    await page.addInitScript(() => localStorage.setItem("invoices_years", "2025"));
    await page.goto(program.url + "/invoice");
    await page.waitForFunction((n) => document.querySelector("table.table-talvane tbody")?.innerText.includes(n), `S/${tag}/3`);
    // The list's own request (the warning about offline deadlines asks for the invoices due apart).
    const fields = asked.find((u) => u.pathname === "/api/v1/invoice/" && u.searchParams.get("ksef") !== "due").searchParams.get("fields").split(",");
    for (const key of ["ksef_state", "issued_at", "c_town"]) assert.ok(fields.includes(key), key);
    for (const key of ["items", "ksef_error", "ksef_verify_url", "me_name"]) assert.ok(!fields.includes(key), key);

    const rowOf = (n) => page.locator("table.table-talvane tbody tr", { hasText: `S/${tag}/${n}` });
    assert.equal(plain(await rowOf(1).locator(".ksef-state").innerText()).trim(), T.unsent);
    assert.equal(plain(await rowOf(2).locator(".ksef-state").innerText()).trim(), T.draft);
    assert.equal(plain(await rowOf(3).locator(".ksef-state").innerText()).trim(), T.sent);

    // Filters: the drafts, then the sent ones, then all again.
    const ksefFilter = page.locator('select[name="ksef"]');
    for (const [value, expected] of [["draft", [2]], ["sent", [3]], ["unsent", [1]], ["", [1, 2, 3]]]) {
      await ksefFilter.focus();
      await ksefFilter.selectOption(value);
      const want = expected.map((n) => `S/${tag}/${n}`);
      await eventually(async () => (await numbers(page)).filter((n) => n.includes(tag)).sort(), want, value);
    }
    assert.ok(asked.some((u) => u.searchParams.get("ksef") === "draft"));

    // The search: letters without their marks, and the town.
    const search = page.locator("#szukaj");
    for (const [typed, expected] of [["zolc", [1]], ["lodz", [1]], ["gdansk", [2]], ["ŻÓŁĆ", [1]]]) {
      await search.focus();
      await page.keyboard.press("Control+A");
      await page.keyboard.type(typed);
      assert.deepEqual((await numbers(page)).filter((n) => n.includes(tag)), expected.map((n) => `S/${tag}/${n}`), typed);
    }
    await search.focus();
    await page.keyboard.press("Control+A");
    await page.keyboard.press("Backspace");

    // "Drukuj" asks for the PDF and stays off the edit page.
    const before = page.url();
    const pdfAsked = asked.length;
    await rowOf(1).getByRole("button", { name: T.print, exact: true }).focus();
    await page.keyboard.press("Enter");
    for (let i = 0; i < 50 && !asked.slice(pdfAsked).some((u) => u.pathname === `/api/v1/invoice/${issued.ID}/pdf`); i++) await page.waitForTimeout(100);
    assert.ok(asked.slice(pdfAsked).some((u) => u.pathname === `/api/v1/invoice/${issued.ID}/pdf`));
    assert.equal(page.url(), before);

    // Only the draft can be deleted; the question names it; refusing keeps it, agreeing deletes it.
    assert.equal(await rowOf(1).getByRole("button", { name: T.del, exact: true }).count(), 0);
    assert.equal(await rowOf(3).getByRole("button", { name: T.del, exact: true }).count(), 0);
    const deleteDraft = rowOf(2).getByRole("button", { name: T.del, exact: true });
    const questions = [];
    page.once("dialog", (d) => {
      questions.push(d.message());
      d.dismiss();
    });
    await deleteDraft.focus();
    // Enter never deletes; the space bar asks.
    await page.keyboard.press("Enter");
    await page.waitForTimeout(200);
    assert.deepEqual(questions, []);
    await page.keyboard.press("Space");
    await page.waitForTimeout(300);
    assert.deepEqual(questions, [`${T.question} S/${tag}/2?`]);
    assert.equal((await program.api(`/api/v1/invoice/${draft.ID}`)).status, 200);
    page.once("dialog", (d) => d.accept());
    await deleteDraft.focus();
    await page.keyboard.press("Space");
    await page.waitForFunction(([gone, stays]) => {
      const text = document.querySelector("table.table-talvane tbody")?.innerText ?? "";
      return text.includes(stays) && !text.includes(gone);
    }, [`S/${tag}/2`, `S/${tag}/1`]);
    assert.equal((await program.api(`/api/v1/invoice/${draft.ID}`)).status, 404);
    assert.equal((await program.api(`/api/v1/invoice/${issued.ID}`, { method: "DELETE" })).status >= 400, true);
    assert.deepEqual(page.problems, []);
    await page.close();
  });
}
