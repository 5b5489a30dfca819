// Part of the desktop test of scripts/test-windows.sh: with the program under Wine running in its
// window, saves a Polish invoice through the program's API (the run's secret from its session file),
// opens its page and prints its PDF, and checks both as a user would read them.
// node desktop_check.js <session.json> <folder for the PDF>
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const { invoiceFixture } = require("../browser/support/journey");

async function main() {
  const session = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
  const base = session.url.replace(/\/$/, "");
  const auth = { Authorization: "Bearer " + session.token };
  const invoice = invoiceFixture({
    invoice_number: "FV/12/2026",
    invoice_date: "2026-12-31",
    sell_date: "2026-12-31",
    me_name: "Zakład Żółw Łódź",
    c_name: "Łąka & Córka Sp. z o.o.",
    items: [{ product_name: "Usługa budowlana ąęćźż", unit: "szt.", quantity: "2", price: "1234.50", vat_rate: "23" }],
  });
  const created = await fetch(base + "/api/v1/invoice", {
    method: "POST",
    headers: { ...auth, "Content-Type": "application/json" },
    body: JSON.stringify(invoice),
  });
  const body = await created.json();
  assert.equal(created.status, 200, JSON.stringify(body));
  const id = body.data.ID;

  const page = await fetch(`${base}/invoice/${id}`, { headers: auth });
  const html = await page.text();
  assert.equal(page.status, 200, html.slice(0, 400));
  assert.match(html, /lang="pl"/);

  const pdf = await fetch(`${base}/api/v1/invoice/${id}/pdf`, { headers: auth });
  const bytes = Buffer.from(await pdf.arrayBuffer());
  assert.equal(pdf.status, 200, bytes.toString().slice(0, 400));
  assert.equal(pdf.headers.get("content-type"), "application/pdf");
  const file = path.join(process.argv[3], "invoice.pdf");
  fs.writeFileSync(file, bytes);
  const text = execFileSync("pdftotext", ["-layout", file, "-"], { encoding: "utf8" });
  for (const expected of ["FV/12/2026", "Zakład Żółw Łódź", "Łąka & Córka Sp. z o.o.", "Usługa budowlana ąęćźż", "036,87"]) {
    assert.ok(text.includes(expected), `the PDF lacks ${expected}:\n${text}`);
  }
  console.log("desktop check: invoice page and PDF ok");
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
