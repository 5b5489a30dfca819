// Makes the README's screenshots: starts the program with a fresh home, types a small sample through
// the JSON API, and photographs the start page, the invoice list and an invoice.
// Usage (after scripts/build.sh): node scripts/screenshots.js
const path = require("node:path");
const { startServer } = require("../tests/browser/support/server");
const { launch } = require("../tests/browser/support/browser");

async function main() {
  const server = await startServer();
  const browser = await launch();
  try {
    const invoice = {
      invoice_vat: "true",
      invoice_number: "FV/1/2026",
      invoice_date: "2026-12-15",
      sell_date: "2026-12-15",
      invoice_town: "Kraków",
      c_name: "Piekarnia Złoty Kłos Sp. z o.o.",
      c_nip: "5260250274",
      c_address_1: "ul. Polna 7",
      c_postcode: "00-625",
      c_town: "Warszawa",
      me_name: "Pracownia Quorvex Anna Nowak",
      me_nip: "6770065406",
      me_address_1: "ul. Długa 12",
      me_postcode: "31-147",
      me_town: "Kraków",
      me_bank: "Bank Przykładowy",
      me_account: "61 1090 1014 0000 0712 1981 2874",
      payment_type: "2",
      due_payment_days: "14",
      signature_issuer: "Anna Nowak",
      items: [
        { product_name: "Chleb żytni", unit: "szt", quantity: "40", price: "6.5", vat_rate: "5" },
        { product_name: "Projekt etykiety", unit: "usł", quantity: "1", price: "1200", vat_rate: "23" },
      ],
    };
    const saved = await server.api("/api/v1/invoice", { json: invoice });
    if (saved.status !== 200) throw new Error("saving the sample invoice: " + JSON.stringify(saved.body));
    const id = saved.body.data.id ?? saved.body.data.ID;
    const page = await server.newPage(browser, { viewport: { width: 1280, height: 900 } });
    const shots = [
      ["/", "start.png"],
      ["/invoice", "invoices.png"],
      ["/invoice/" + id, "invoice.png"],
    ];
    for (const [address, file] of shots) {
      await page.goto(server.url + address, { waitUntil: "networkidle" });
      await page.waitForTimeout(800);
      await page.screenshot({ path: path.join(__dirname, "..", "docs", file), fullPage: false });
      console.log("docs/" + file);
    }
  } finally {
    await browser.close();
    await server.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
