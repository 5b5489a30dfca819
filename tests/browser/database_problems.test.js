// What the pages show when the database file is in trouble: a list names the records it cannot
// read and shows the others; a save on a read-only file shows the server's message; a damaged file
// opens the restore page, and restoring brings the saved data back.
const { test, after } = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { launch } = require("./support/browser");
const { startServer } = require("./support/server");

const databaseOf = (home) => path.join(home, ".Quorvex", "production.db");
const sql = (home, statement) => execFileSync("sqlite3", [databaseOf(home), statement]);

let browser;
const homes = [];
after(async () => {
  await browser?.close();
  for (const home of homes) {
    // Only the database file is made immutable (a whole-home "chattr -R" fails on the links a Windows
    // run under Wine leaves in the home, such as its session's dosdevices).
    if (process.getuid() === 0 && fs.existsSync(databaseOf(home))) execFileSync("chattr", ["-i", databaseOf(home)]);
    fs.rmSync(home, { recursive: true, force: true });
  }
});

// A page whose requests carry the server's secret, as the program's own window does.
async function newPage(server) {
  browser ??= await launch();
  const page = await server.newPage(browser);
  page.problems = [];
  page.on("pageerror", (err) => page.problems.push(String(err)));
  return page;
}

function newHome() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "quorvex-problems-"));
  homes.push(home);
  return home;
}

// Starts, saves two products and stops; a second start backs the database up.
async function homeWithTwoProducts() {
  const home = newHome();
  const first = await startServer({ home, keepHome: true });
  for (const name of ["Dobry towar", "Zepsuty towar"]) {
    const res = await first.api("/api/v1/product", { json: { name, unit: "szt", price: "10" } });
    assert.equal(res.status, 200, JSON.stringify(res.body));
  }
  await first.stop();
  const second = await startServer({ home, keepHome: true });
  await second.stop();
  return home;
}

test("the product list shows the readable products and names the one it cannot read", { timeout: 120000 }, async () => {
  const home = await homeWithTwoProducts();
  sql(home, "UPDATE products SET price = 9e999 WHERE name = 'Zepsuty towar'");
  const server = await startServer({ home, keepHome: true });
  try {
    const page = await newPage(server);
    await page.goto(server.url + "/product");
    await page.waitForSelector("table.table-talvane >> text=Dobry towar");
    await page.waitForSelector("#unreadable-rows");
    assert.equal(await page.locator("#unreadable-rows").innerText(), "Nie można odczytać zapisów: products #2");
    assert.equal(await page.locator("table.table-talvane >> text=Zepsuty towar").count(), 0);
    assert.deepEqual(page.problems, []);
  } finally {
    await server.stop();
  }
});

test("a save into a read-only database file shows why it was not saved", { timeout: 120000 }, async () => {
  const home = await homeWithTwoProducts();
  if (process.getuid() === 0) execFileSync("chattr", ["+i", databaseOf(home)]);
  else fs.chmodSync(databaseOf(home), 0o444);
  const server = await startServer({ home, keepHome: true });
  try {
    const page = await newPage(server);
    await page.goto(server.url + "/customer/new");
    await page.locator('input[name="name"]').fill("Kowalski i Syn");
    await page.getByRole("button", { name: "Dodaj kontrahenta", exact: true }).click();
    await page.waitForSelector("#storage-problem");
    assert.equal(
      await page.locator("#storage-problem").innerText(),
      "Plik bazy danych jest tylko do odczytu: zmiany nie zostały zapisane.",
    );
    assert.equal(page.url(), server.url + "/customer/new");
  } finally {
    await server.stop();
  }
});

test("a damaged database opens the restore page; restoring keeps the damaged file and brings the data back", { timeout: 120000 }, async () => {
  const home = await homeWithTwoProducts();
  const database = databaseOf(home);
  const damaged = fs.readFileSync(database);
  for (let i = 4096; i < damaged.length; i += 5) damaged[i] = 0x5a;
  fs.writeFileSync(database, damaged);
  const server = await startServer({ home, keepHome: true });
  try {
    const page = await newPage(server);
    await page.goto(server.url + "/invoice");
    assert.match(await page.locator("#problem").innerText(), /Plik bazy danych jest uszkodzony i nie można go odczytać\./);
    assert.match(await page.locator("#backup").innerText(), /^backup-\d{14}\.db$/);
    assert.deepEqual(fs.readFileSync(database), damaged);

    await page.locator("#restore").click();
    await page.waitForURL(server.url + "/");
    await page.goto(server.url + "/product");
    await page.waitForSelector("table.table-talvane >> text=Zepsuty towar");
    assert.equal(await page.locator("table.table-talvane >> text=Dobry towar").count(), 1);
    const aside = fs.readdirSync(path.dirname(database)).filter((name) => name.startsWith("production.db.damaged-"));
    assert.equal(aside.length, 1);
    assert.deepEqual(fs.readFileSync(path.join(path.dirname(database), aside[0])), damaged);
    assert.deepEqual(page.problems, []);
  } finally {
    await server.stop();
  }
});
