// The correction form (views/correction.html): prefilled from the invoice or correction it corrects,
// it sends the lines as they should be, each naming the line it replaces, with the buyer's fields
// that changed, and opens the issued correction.

const buyerKeys = ["c_name", "c_address_1", "c_postcode", "c_town", "c_nip"];

function today() {
  const now = new Date();
  const pad = (n) => String(n).padStart(2, "0");
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

// The request of the form: what changed of the buyer, and every line as it stands.
export function correctionRequest(invoice, form) {
  const body = { reason: form.reason, correction_type: Number(form.type), invoice_date: form.date };
  for (const key of buyerKeys) {
    if ((form.buyer[key] ?? "") !== (invoice[key] ?? "")) body[key] = form.buyer[key];
  }
  body.items = form.lines.map((line) => {
    const item = { product_name: line.product_name, unit: line.unit, quantity: String(line.quantity).replace(",", "."),
      price: String(line.price).replace(",", "."), zw: Boolean(line.zw) };
    if (!line.zw) item.vat_rate = String(line.vat_rate).replace(",", ".");
    if (line.corrected_line) item.corrected_line = line.corrected_line;
    return item;
  });
  return body;
}

// The price lowered by `percent`, rounded half up to the grosz: worked in whole grosze times 100 so
// that a price with two decimals and a percent with two decimals stay exact.
export function discounted(price, percent) {
  const grosze = Math.round(Number(String(price).replace(",", ".")) * 100);
  const hundredths = Math.round(percent * 100);
  const lowered = Math.round((grosze * (10000 - hundredths)) / 10000);
  return (lowered / 100).toFixed(2);
}

function correctionForm(id) {
  let next = 0;
  return {
    invoice: {},
    reason: "",
    type: "2",
    date: today(),
    buyer: {},
    lines: [],
    errors: [],
    async init() {
      const res = await fetch("/api/v1/invoice/" + id);
      if (!res.ok) {
        this.errors = [String(res.status)];
        return;
      }
      this.invoice = (await res.json()).data;
      for (const key of buyerKeys) this.buyer[key] = this.invoice[key] ?? "";
      this.lines = (this.invoice.items ?? []).map((item) => ({
        key: ++next, corrected_line: item.ID, product_name: item.product_name, unit: item.unit,
        quantity: item.quantity, price: item.price, vat_rate: item.vat_rate ?? "", zw: item.zw,
      }));
    },
    discount: "",
    // A discount on the whole invoice: every price lowered by the percent, to the grosz.
    applyDiscount() {
      const percent = Number(String(this.discount).replace(",", "."));
      if (!(percent > 0 && percent < 100)) return;
      for (const line of this.lines) line.price = discounted(line.price, percent);
      this.discount = "";
    },
    addLine() {
      this.lines.push({ key: ++next, product_name: "", unit: "szt.", quantity: "1", price: "", vat_rate: "23", zw: false });
    },
    async save() {
      const res = await fetch("/api/v1/invoice/" + id + "/correction", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(correctionRequest(this.invoice, this)),
      });
      const body = await res.json().catch(() => null);
      if (res.ok) {
        window.location.href = "/invoice/" + body.data.ID;
        return;
      }
      const texts = window.talvaneCorrectionTexts ?? {};
      this.errors = (body?.errors ?? [{ field: String(res.status), validation: "" }]).map(
        (e) => texts[e.validation] && e.field === "Correction" ? texts[e.validation] : `${e.field}: ${texts[e.validation] ?? e.validation}`);
    },
  };
}

document.addEventListener("alpine:init", () => {
  window.Alpine.data("correctionForm", correctionForm);
});
