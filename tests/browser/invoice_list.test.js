// The invoice list against the real program: it opens on a year that has invoices, remembers
// the year, sorts by a column head through ASC, DESC and back to the server's order, and the
// search box keeps the rows that hold both typed words.
const { test } = require("node:test");
const assert = require("node:assert/strict");
const { useProgram, skipJourneys, plain, invoiceFixture } = require("./support/journey");

const program = useProgram();

async function rowsText(page) {
  return page.locator("table.table-talvane tr:not(.header)").evaluateAll((rows) =>
    rows.filter((r) => r.style.display !== "none" && r.innerText.trim() !== "").map((r) => r.innerText.replace(/\s+/g, " ").trim())
  );
}

test("the list opens on a year with invoices, sorts by a column head and filters by two words", { skip: skipJourneys, timeout: 180000 }, async (t) => {
  if (program.notReady(t)) return;
  const invoices = [
    invoiceFixture({ invoice_number: "A/1", invoice_date: "2024-02-01", c_name: "Kowalski Warszawa", c_town: "Warszawa" }),
    invoiceFixture({ invoice_number: "A/2", invoice_date: "2024-03-01", c_name: "Adamczyk", c_town: "Warszawa" }),
    invoiceFixture({ invoice_number: "A/3", invoice_date: "2024-04-01", c_name: "Kowalski Kraków", c_town: "Kraków" }),
    invoiceFixture({ invoice_number: "B/1", invoice_date: "2023-06-01", c_name: "Zieliński", c_town: "Gdańsk" }),
  ];
  for (const invoice of invoices) {
    const answer = await program.api("/api/v1/invoice/", { json: invoice });
    assert.equal(answer.status, 200, JSON.stringify(answer.body));
  }

  const page = await program.newPage();
  const queries = [];
  const wholeLists = [];
  const fields = [];
  page.on("request", (req) => {
    const url = new URL(req.url());
    // The warning about offline deadlines asks for the invoices due on its own.
    if (url.pathname !== "/api/v1/invoice/" || url.searchParams.get("ksef") === "due") return;
    // The list asks for the keys its rows show; the rest of its query is compared below.
    fields.push(url.searchParams.get("fields"));
    const query = url.search.replace(/&fields=[^&]*/, "");
    // Each time, the list asks first for its first rows, and for the whole list only when there are
    // more: the first requests are the list's queries, the others must repeat one of them.
    if (url.searchParams.get("limit") === "60") queries.push(query.replace(/&limit=60$/, ""));
    else wholeLists.push(query);
  });
  // Nothing remembered: the current year has no invoices, so the list moves to the first year
  // the server lists and remembers it.
  await page.goto(program.url + "/invoice");
  await page.waitForFunction(() => document.querySelectorAll("table.table-talvane tr:not(.header)").length >= 3);
  const years = (await program.api("/api/v1/invoice")).body.years;
  const shownYear = String(years[0]);
  assert.equal(await page.locator('select[name="year"]').inputValue(), shownYear);
  assert.equal(await page.evaluate(() => localStorage.getItem("invoices_years")), shownYear);
  assert.equal(queries[0], "?year=" + new Date().getFullYear() + "&lines=0");
  assert.equal(queries.at(-1), "?year=" + shownYear + "&lines=0");
  // The KSeF column asks for the state alone, not for the error texts and addresses.
  assert.ok(fields.every((f) => f && f.split(",").includes("payment_state") && f.split(",").includes("ksef_state") &&
    !f.includes("ksef_error") && !f.includes("ksef_verify_url") && !f.includes("ksef_number")), fields.join(" "));

  // Choose 2024 in the year box if the server listed 2023 first.
  if (shownYear !== "2024") {
    await page.locator('select[name="year"]').selectOption("2024");
    await page.waitForFunction(() => document.querySelector("table.table-talvane").innerText.includes("A/2"));
  }
  assert.equal((await rowsText(page)).length, 3);
  // An unpaid invoice past its due date says by how many days.
  assert.match((await rowsText(page)).find((r) => r.includes("A/2")), /po terminie \d+ dni po terminie/);

  const sortLink = page.locator('tr.header [data-column="c_name"]');
  const order = async () => (await rowsText(page)).map((r) => /A\/\d/.exec(r)[0]);
  const clickAndWait = async () => {
    const before = queries.length;
    await sortLink.click();
    for (let waited = 0; queries.length === before && waited < 5000; waited += 20) await page.waitForTimeout(20);
    await page.waitForTimeout(200);
  };

  await clickAndWait();
  assert.equal(queries.at(-1), "?sort=" + encodeURIComponent("c_name ASC") + "&year=2024&lines=0");
  assert.deepEqual(await order(), ["A/2", "A/3", "A/1"]);
  assert.equal(await page.locator("tr.header .sortArrow").innerText(), "↓");

  await clickAndWait();
  assert.equal(queries.at(-1), "?sort=" + encodeURIComponent("c_name DESC") + "&year=2024&lines=0");
  assert.deepEqual(await order(), ["A/1", "A/3", "A/2"]);
  assert.equal(await page.locator("tr.header .sortArrow").innerText(), "↑");

  await clickAndWait();
  assert.equal(queries.at(-1), "?year=2024&lines=0");
  assert.equal(await page.locator("tr.header .sortArrow").count(), 0);

  // Two words: only rows holding both; a third word changes nothing.
  await page.locator("#szukaj").pressSequentially("kowal warsz");
  assert.deepEqual((await rowsText(page)).map((r) => /A\/\d/.exec(r)[0]), ["A/1"]);
  await page.locator("#szukaj").pressSequentially(" nothing");
  assert.deepEqual((await rowsText(page)).map((r) => /A\/\d/.exec(r)[0]), ["A/1"]);
  await page.locator("#szukaj").fill("");
  await page.locator("#szukaj").press("Backspace");
  assert.equal((await rowsText(page)).length, 3);

  assert.ok(wholeLists.every((query) => queries.includes(query)), wholeLists.join(" "));

  // The remembered year opens the list next time.
  await page.goto(program.url + "/invoice");
  await page.waitForFunction(() => document.querySelector("table.table-talvane").innerText.includes("A/1"));
  assert.equal(await page.locator('select[name="year"]').inputValue(), "2024");
  assert.ok(plain(await page.locator("table.table-talvane").innerText()).includes("Kowalski Warszawa"));
  assert.deepEqual(page.problems, []);
});

test("a long year draws only the rows in view, in the server's order as it scrolls; the search, the ticks and the owed sum cover every row", { skip: skipJourneys, timeout: 300000 }, async (t) => {
  if (program.notReady(t)) return;
  const count = 250;
  for (let n = 1; n <= count; n++) {
    const invoice = invoiceFixture({ invoice_number: `L/${n}`, invoice_date: "2019-06-01", sell_date: "2019-06-01", c_name: `Odbiorca-${n}-x` });
    const answer = await program.api("/api/v1/invoice/", { json: invoice });
    assert.equal(answer.status, 200, JSON.stringify(answer.body));
  }
  const expected = (await program.api("/api/v1/invoice?year=2019&lines=0")).body.data.map((r) => r.invoice_number);
  const page = await program.newPage();
  await page.setViewportSize({ width: 1366, height: 768 });
  await page.addInitScript(() => localStorage.setItem("invoices_years", "2019"));
  await page.goto(program.url + "/invoice");
  // Each drawn row: its place in the whole list (as a screen reader hears it) and its number.
  const drawn = () =>
    page.locator("table.table-talvane tbody tr").evaluateAll((rows) =>
      rows.map((r) => [Number(r.getAttribute("aria-rowindex")), r.querySelector("td:nth-child(3) a").textContent]),
    );
  await page.waitForFunction(() => document.querySelector("table.table-talvane tbody")?.innerText.includes("L/"));
  assert.equal(await page.locator("table.table-talvane").getAttribute("aria-rowcount"), String(count + 1));
  const first = await drawn();
  assert.ok(first.length >= 20 && first.length < 100, `rows drawn at first: ${first.length}`);
  assert.deepEqual(first, first.map((_, i) => [i + 2, expected[i]]));
  // The total owed counts every invoice of the year, drawn or not.
  const owed = (await program.api("/api/v1/invoice?year=2019&lines=0")).body.owed;
  const shownOwed = (await page.locator("#owed b").innerText()).replace(/[^\d,.-]/g, "").replace(",", ".");
  assert.equal(Number(shownOwed), Number(owed));
  assert.ok(Number(owed) > 0);

  // Scrolling: the rows in view follow, always a run of the server's order, never many more than fit.
  const seen = new Set();
  for (let i = 0; i < 60; i++) {
    await page.keyboard.press("PageDown");
    await page.waitForTimeout(50);
    const rows = await drawn();
    assert.ok(rows.length < 100, `rows drawn: ${rows.length}`);
    const start = rows[0][0];
    assert.deepEqual(rows, rows.map((_, k) => [start + k, expected[start + k - 2]]));
    rows.forEach(([place]) => seen.add(place));
    if (rows.at(-1)[0] === count + 1 && (await page.evaluate(() => window.innerHeight + window.scrollY >= document.body.scrollHeight - 2))) break;
  }
  assert.equal(seen.size, count, "every row was drawn on the way down");
  // The last row is in view at the bottom of the page, above the sum owed.
  const lastBox = await page.locator("table.table-talvane tbody tr").last().boundingBox();
  const owedBox = await page.locator("#owed").boundingBox();
  assert.ok(lastBox.y + lastBox.height <= owedBox.y + 1 && lastBox.y >= 0, JSON.stringify({ lastBox, owedBox }));
  assert.equal(await page.locator("table.table-talvane tbody tr").last().locator("td:nth-child(3)").innerText(), expected.at(-1));

  // A fresh list: the search finds a row that was not drawn, and "select all shown" ticks every
  // matching invoice, drawn or not.
  await page.goto(program.url + "/invoice");
  await page.waitForFunction(() => document.querySelector("table.table-talvane tbody")?.innerText.includes("L/"));
  assert.ok(!(await drawn()).some(([, number]) => number === "L/17"));
  await page.locator("#szukaj").pressSequentially("odbiorca-17-x");
  await page.waitForFunction(() => document.querySelectorAll("table.table-talvane tbody tr").length === 1);
  assert.deepEqual((await rowsText(page)).map((r) => /L\/\d+/.exec(r)[0]), ["L/17"]);
  await page.locator("#szukaj").fill("odbiorca-2");
  await page.locator("#selectAllShown").focus();
  await page.keyboard.press("Space");
  const ticked = await page.evaluate(() => window.Alpine.$data(document.querySelector("form[x-data]")).selectedIds().length);
  assert.equal(ticked, expected.filter((n) => /^L\/2\d*$/.test(n)).length);
  assert.deepEqual(page.problems, []);
});
