// The customer and product forms against the real program: a refused save shows its message
// beside the field, a corrected one lands in the list; a confirmed deletion removes a record
// and a dismissed one keeps it.
const { test } = require("node:test");
const assert = require("node:assert/strict");
const { useProgram, skipJourneys, textOf, plain, typeInto } = require("./support/journey");

const program = useProgram();

test("a new customer is refused without a name, then saved into the customer list", { skip: skipJourneys, timeout: 180000 }, async (t) => {
  if (program.notReady(t)) return;
  const page = await program.newPage();
  await page.goto(program.url + "/customer/new");
  await page.locator('input[name="nip"]').fill("5261040828");
  await page.getByRole("button", { name: "Dodaj kontrahenta", exact: true }).click();

  await page.waitForSelector("#name_error");
  assert.equal(await textOf(page, "#name_error"), "Pole Nazwa Firmy jest wymagane.");
  // The message stands inside the name field's own block, and the name field has the focus.
  assert.equal(await page.locator("#name_error").evaluate((el) => el.parentElement.contains(document.querySelector('[name="name"]'))), true);
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute("name")), "name");

  await page.locator('input[name="name"]').fill("Kowalski i Syn");
  await page.locator('input[name="town"]').fill("Warszawa");
  await page.getByRole("button", { name: "Dodaj kontrahenta", exact: true }).click();
  await page.waitForURL(program.url + "/customer");
  await page.waitForSelector("table.table-talvane >> text=Kowalski i Syn");
  assert.match(plain(await page.locator("table.table-talvane").innerText()), /Kowalski i Syn\s*5261040828/);

  const stored = await program.api("/api/v1/customer");
  assert.deepEqual(stored.body.data.map((c) => [c.name, c.nip, c.town]), [["Kowalski i Syn", "5261040828", "Warszawa"]]);
  assert.deepEqual(page.problems, []);
});

test("a product name shorter than three letters is refused with the rule's minimum", { skip: skipJourneys, timeout: 180000 }, async (t) => {
  if (program.notReady(t)) return;
  const page = await program.newPage();
  await page.goto(program.url + "/product/new");
  await page.locator('input[name="name"]').fill("Ka");
  await page.locator('input[name="price"]').fill("12.50");
  await page.locator('input[name="unit"]').fill("kg");
  await page.getByRole("button", { name: "Dodaj Produkt/Usługę", exact: true }).click();

  await page.waitForSelector("#name_error");
  assert.equal(await textOf(page, "#name_error"), "Pole Nazwa Produktu musi mieć przynajmniej znaków: 3");

  await page.locator('input[name="name"]').fill("Kawa ziarnista");
  await page.locator('input[name="vat_rate"]').fill("8");
  await page.getByRole("button", { name: "Dodaj Produkt/Usługę", exact: true }).click();
  await page.waitForURL(program.url + "/product");
  await page.waitForSelector("table.table-talvane >> text=Kawa ziarnista");

  const stored = await program.api("/api/v1/product");
  assert.deepEqual(stored.body.data.map((p) => [p.name, p.unit, p.price, p.vat_rate]), [["Kawa ziarnista", "kg", "12.5", "8"]]);
  assert.deepEqual(page.problems, []);
});

test("a product price is typed as Polish users type it; more than two decimals get a field message and are never sent", { skip: skipJourneys, timeout: 180000 }, async (t) => {
  if (program.notReady(t)) return;
  const page = await program.newPage();
  await page.goto(program.url + "/product/new");
  await page.locator('input[name="name"]').fill("Herbata liściasta");
  await page.locator('input[name="unit"]').fill("kg");
  await typeInto(page, 'input[name="price"]', "1 234,505");
  assert.equal(await textOf(page, ".numberProblem:not(:empty)"), "Najwyżej cyfr po przecinku: 2");
  const posts = [];
  page.on("request", (r) => r.method() === "POST" && posts.push(r.url()));
  await page.getByRole("button", { name: "Dodaj Produkt/Usługę", exact: true }).click();
  await page.waitForTimeout(300);
  assert.deepEqual(posts, []);

  await typeInto(page, 'input[name="price"]', "1 234,50");
  await typeInto(page, 'input[name="vat_rate"]', "8,5");
  assert.equal(await page.locator(".numberProblem:not(:empty)").count(), 0);
  await page.getByRole("button", { name: "Dodaj Produkt/Usługę", exact: true }).click();
  await page.waitForURL(program.url + "/product");
  const stored = await program.api("/api/v1/product");
  const tea = stored.body.data.find((p) => p.name === "Herbata liściasta");
  assert.deepEqual([tea.price, tea.vat_rate], ["1234.5", "8.5"]);
  assert.deepEqual(page.problems, []);
});

test("deleting a customer asks first; dismissed it stays, confirmed it goes", { skip: skipJourneys, timeout: 180000 }, async (t) => {
  if (program.notReady(t)) return;
  const created = await program.api("/api/v1/customer/", { json: { name: "Do usunięcia", nip: "1111111111" } });
  assert.equal(created.status, 200);
  const page = await program.newPage();
  await page.goto(program.url + "/customer");
  const row = page.locator("table.table-talvane tr", { hasText: "Do usunięcia" });
  await row.waitFor();

  const questions = [];
  page.once("dialog", (dialog) => {
    questions.push(dialog.message());
    dialog.dismiss();
  });
  await row.getByText("Usuń", { exact: true }).click();
  await page.waitForTimeout(300);
  assert.deepEqual(questions, ["Czy na pewno chcesz usunąć?"]);
  assert.equal((await program.api("/api/v1/customer/" + created.body.data.ID)).status, 200);

  page.once("dialog", (dialog) => dialog.accept());
  await Promise.all([page.waitForNavigation(), row.getByText("Usuń", { exact: true }).click()]);
  await page.waitForSelector("table.table-talvane >> text=Kowalski i Syn");
  assert.equal(await page.locator("table.table-talvane tr", { hasText: "Do usunięcia" }).count(), 0);
  assert.equal((await program.api("/api/v1/customer/" + created.body.data.ID)).status, 404);
});
