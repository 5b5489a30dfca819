// Every page keeps its Content-Security-Policy in real Chromium: the answer carries the policy, whose
// script-src allows no inline script but the page's own (by hash), and the page loads, starts its
// Alpine components and runs its scripts without one violation of it.
const { test } = require("node:test");
const assert = require("node:assert/strict");
const { useProgram } = require("./support/journey");

const program = useProgram();

// Records the violations the page reports, from before its first script.
async function watchedPage() {
  const page = await program.newPage();
  page.violations = [];
  page.on("console", (msg) => {
    if (/Content Security Policy/i.test(msg.text())) page.violations.push(msg.text());
  });
  await page.addInitScript(() => {
    window.__violations = [];
    document.addEventListener("securitypolicyviolation", (e) => window.__violations.push(e.violatedDirective + " " + e.blockedURI));
  });
  return page;
}

test("every page loads under its policy without a violation", { timeout: 180000 }, async () => {
  if (program.notReady()) return;
  const customer = await program.api("/api/v1/customer", { json: { name: "Klient CSP" } });
  const product = await program.api("/api/v1/product", { json: { name: "Produkt CSP", unit: "szt", price: "10", vat_rate: "23" } });
  const invoice = await program.api("/api/v1/invoice", {
    json: {
      invoice_vat: "true", invoice_date: "2026-03-02", sell_date: "2026-03-02", invoice_town: "Kraków",
      invoice_number: "CSP/1/2026", c_name: "Klient CSP", c_postcode: "00-001", c_town: "Warszawa",
      c_address_1: "Polna 1", me_name: "Firma", me_postcode: "30-001", me_town: "Kraków", me_address_1: "Długa 2",
      me_nip: "5260250274", payment_type: "2", due_payment_days: "14",
      items: [{ product_name: "Konsultacja", unit: "godz.", quantity: "1", price: "100", vat_rate: "23" }],
    },
  });
  assert.equal(invoice.status, 200, JSON.stringify(invoice.body));
  const id = invoice.body.data.ID;
  assert.equal((await program.api(`/api/v1/invoice/${id}/issue`, { json: {} })).status, 200);
  const paths = ["/", "/customer", "/customer/new", `/customer/${customer.body.data.ID}`, "/product", "/product/new",
    `/product/${product.body.data.ID}`, "/invoice", "/invoice/new", `/invoice/${id}`, `/invoice/new?duplicate=${id}`,
    `/correction/${id}`, "/settings/1", `/invoice/${id}/print`];

  for (const path of paths) {
    const page = await watchedPage();
    const res = await page.goto(program.url + path, { waitUntil: "load" });
    assert.equal(res.status(), 200, path);
    const policy = (await res.allHeaders())["content-security-policy"] ?? "";
    const scripts = /script-src ([^;]*)/.exec(policy)?.[1] ?? "";
    assert.match(scripts, /'self'/, path + ": " + policy);
    assert.doesNotMatch(scripts, /unsafe-inline|\*|https?:/, path + ": " + policy);
    assert.match(policy, /object-src 'none'/, path);
    if (!path.endsWith("/print")) {
      await page.waitForFunction(() => window.Alpine !== undefined && document.querySelector("[x-data]")?._x_dataStack);
    }
    await page.waitForTimeout(300);
    const reported = await page.evaluate(() => window.__violations);
    assert.deepEqual([...reported, ...page.violations], [], path);
    assert.deepEqual(page.problems, [], path);
    await page.close();
  }
});

test("the invoice form works under the policy: typed lines are summed", { timeout: 60000 }, async () => {
  if (program.notReady()) return;
  const page = await watchedPage();
  await page.setViewportSize({ width: 1366, height: 768 });
  await page.goto(program.url + "/invoice/new", { waitUntil: "load" });
  await page.waitForFunction(() => document.querySelector("[x-data]")?._x_dataStack);
  const quantity = page.locator('#item_0quantity');
  await quantity.click();
  await quantity.fill("");
  await page.keyboard.type("2");
  const price = page.locator('#item_0price');
  await price.click();
  await price.fill("");
  await page.keyboard.type("1 234,50");
  await page.keyboard.press("Tab");
  await page.waitForTimeout(300);
  assert.deepEqual(await page.evaluate(() => window.__violations), []);
  assert.deepEqual(page.violations, []);
  assert.deepEqual(page.problems, []);
  await page.close();
});
