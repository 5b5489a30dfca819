// The correction form (views/correction.html): prefilled from the invoice or correction it corrects,
// it sends the lines as they should be, each naming the line it replaces, with the buyer's fields
// that changed, and opens the issued correction. Numbers are shown and typed as the page's language
// writes them ("1 234,50" in Polish) and read by the one number reader, the date by the one date
// reader; a refusal is shown beside each field, named in the user's language.
import { clearErrors, failureMessage, fieldKey, fieldLabel, showErrors } from "./chunk-RJAIQVGC.js";
import { numberForTyping, numberProblem, readNumber } from "./talvane-form.js";

const buyerKeys = ["c_name", "c_address_1", "c_postcode", "c_town", "c_nip"];
// Decimal places of a line's numbers, as on the invoice form.
const places = { quantity: 4, price: 2, vat_rate: 2 };

function today() {
  const now = new Date();
  const pad = (n) => String(n).padStart(2, "0");
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

// A line's number in the wire form ("1 234,50" -> "1234.5"); what does not read goes as typed, for
// the server to refuse.
function wire(value, key) {
  const read = readNumber(value, places[key]);
  return read.text ?? String(value ?? "");
}

// The request of the form: what changed of the buyer, and every line as it stands.
export function correctionRequest(invoice, form) {
  const body = { reason: form.reason, correction_type: Number(form.type), invoice_date: form.date };
  for (const key of buyerKeys) {
    if ((form.buyer[key] ?? "") !== (invoice[key] ?? "")) body[key] = form.buyer[key];
  }
  body.items = form.lines.map((line) => {
    const item = { product_name: line.product_name, unit: line.unit, quantity: wire(line.quantity, "quantity"),
      price: wire(line.price, "price"), zw: Boolean(line.zw) };
    if (!line.zw) item.vat_rate = wire(line.vat_rate, "vat_rate");
    if (line.corrected_line) item.corrected_line = line.corrected_line;
    return item;
  });
  return body;
}

// The price lowered by `percent`, rounded half up to the grosz: worked in whole grosze times 100 so
// that a price with two decimals and a percent with two decimals stay exact.
export function discounted(price, percent) {
  const grosze = Math.round(Number(wire(price, "price")) * 100);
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
        quantity: numberForTyping(item.quantity), price: numberForTyping(item.price, 2),
        vat_rate: numberForTyping(item.vat_rate ?? ""), zw: item.zw,
      }));
      this.$nextTick(() => window.attachPicker?.("#correctionForm .datePicker"));
    },
    // The message of a line's number as typed, "" when it reads well.
    lineProblem(line, key) {
      if (key === "vat_rate" && line.zw) return "";
      return numberProblem(line[key], places[key]);
    },
    discount: "",
    // A discount on the whole invoice: every price lowered by the percent, to the grosz.
    applyDiscount() {
      const read = readNumber(this.discount, 2);
      const percent = read.text === undefined ? NaN : Number(read.text);
      if (!(percent > 0 && percent < 100)) return;
      for (const line of this.lines) line.price = numberForTyping(discounted(line.price, percent), 2);
      this.discount = "";
    },
    addLine() {
      this.lines.push({ key: ++next, product_name: "", unit: "szt.", quantity: "1", price: "", vat_rate: "23", zw: false });
    },
    async save() {
      const form = document.getElementById("correctionForm");
      clearErrors();
      this.errors = [];
      for (let i = 0; i < this.lines.length; i++) {
        for (const key of Object.keys(places)) {
          if (this.lineProblem(this.lines[i], key)) {
            form.querySelector(`[name="items[${i}].${key}"]`)?.focus();
            return;
          }
        }
      }
      if (window.talvaneDatesInOrder && !window.talvaneDatesInOrder(form)) return;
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
      const failures = Array.isArray(body?.errors) ? body.errors : [];
      if (failures.length === 0) {
        this.errors = [body?.message ?? String(res.status)];
        return;
      }
      // Each reason beside its field, and all of them in the list under the lines.
      const placed = [];
      for (const failure of failures) {
        const el = form.querySelector(`[name="${CSS.escape(fieldKey(failure.field))}"]`);
        if (el) placed.push(failure);
        this.errors.push(failureMessage(failure, el ? fieldLabel(el) ?? "" : ""));
      }
      showErrors({ errors: placed }, form);
    },
  };
}

document.addEventListener("alpine:init", () => {
  window.Alpine.data("correctionForm", correctionForm);
});
