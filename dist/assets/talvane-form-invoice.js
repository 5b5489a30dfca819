// The invoice page: the invoice form with its lines, live totals and the gross amount in Polish
// words, the buyer and line look-ups in the catalogues, saving, and printing to PDF.
// The totals here are for display only; the server computes the stored ones.
import { clearErrors, errorBlock, showErrors } from "./chunk-RJAIQVGC.js";

export const errorFieldClass = "errorField";

// Labels (their `for`) of the fields a new invoice must have.
const requiredLabels = [
  "invoice_town_", "invoice_date_", "me_name_", "me_postcode_", "me_town_", "me_address_1_",
  "me_nip_", "c_name_", "c_postcode_", "c_town_", "c_address_1_",
];

// Taken over from the newest invoice into a new one.
const fieldsFromLast = [
  "invoice_town", "me_name", "me_postcode", "me_town", "me_address_1", "me_nip", "me_phone",
  "me_email", "payment_type", "due_payment_days", "me_bank", "me_account", "signature_issuer",
  "signature_recipient",
];

// Customer keys copied into the buyer fields "c_" + key.
const customerFields = ["nip", "name", "email", "phone", "address_1", "address_2", "postcode", "town", "bank", "account"];

const productFields = ["unit", "price", "zw", "vat_rate"];

// Keys that only the page uses on a line.
const clientLineKeys = ["value", "edit"];

// Attributes of the page's components, removed from the print copy (with every other
// component attribute) so that nothing takes the copy over again.
const componentAttributes = [
  "x-data", "x-bind", "x-init", "x-text", "x-money", "x-for", "x-if", "x-model", "x-show",
  ":name", ":id", ":value", "@click", "@keyup",
];

// Polish words of amounts. Index 0 is empty; every word starts with a blank.
const units = ["", " jeden", " dwa", " trzy", " cztery", " pięć", " sześć", " siedem", " osiem", " dziewięć"];
const teens = ["", " jedenaście", " dwanaście", " trzynaście", " czternaście", " piętnaście", " szesnaście",
  " siedemnaście", " osiemnaście", " dziewiętnaście"];
const tens = ["", " dziesięć", " dwadzieścia", " trzydzieści", " czterdzieści", " pięćdziesiąt",
  " sześćdziesiąt", " siedemdziesiąt", " osiemdziesiąt", " dziewięćdziesiąt"];
const hundreds = ["", " sto", " dwieście", " trzysta", " czterysta", " pięćset", " sześćset", " siedemset",
  " osiemset", " dziewięćset"];
// Per power of a thousand: the forms for one, for 2-4, and for the rest.
const scales = [
  ["", "", ""],
  [" tysiąc", " tysiące", " tysięcy"],
  [" milion", " miliony", " milionów"],
  [" miliard", " miliardy", " miliardów"],
  [" bilion", " biliony", " bilionów"],
  [" biliard", " biliardy", " biliardów"],
  [" trylion", " tryliony", " trylionów"],
];

// The words of a whole number given as integer text: "1234" -> " jeden tysiąc dwieście
// trzydzieści cztery", "0" -> "zero", "-5" -> "minus pięć".
function numberInWords(integerText) {
  let n = BigInt(integerText);
  if (n === 0n) return "zero";
  let sign = "";
  if (n < 0n) {
    sign = "minus";
    n = -n;
  }
  const groups = [];
  while (n > 0n) {
    groups.push(Number(n % 1000n));
    n /= 1000n;
  }
  let words = "";
  for (let k = groups.length - 1; k >= 0; k--) {
    const group = groups[k];
    if (group === 0) continue;
    const h = Math.floor(group / 100);
    let t = Math.floor((group % 100) / 10);
    let u = group % 10;
    let teen = 0;
    if (t === 1 && u > 0) {
      teen = u;
      t = 0;
      u = 0;
    }
    let form = 2;
    if (u === 1 && h === 0 && t === 0 && teen === 0) form = 0;
    else if (u >= 2 && u <= 4) form = 1;
    words += hundreds[h] + tens[t] + teens[teen] + units[u] + (scales[k]?.[form] ?? "");
  }
  return sign + words;
}

// The amount in words with its currency, as printed under the invoice total:
// 1234.5 -> " jeden tysiąc dwieście trzydzieści cztery zł i pięćdziesiąt gr", 3 -> " trzy zł".
// Anything that is not a number gives the empty text.
export function slownie(amount, currency = "zł") {
  const text = String(amount);
  if (text.includes(".")) {
    const [whole, cents] = Number(amount).toFixed(2).split(".");
    return slownie(whole, currency) + " i" + " " + slownie(String(Number(cents)), "gr").replace(/^ /, "");
  }
  if (!/^-?\d+$/.test(text)) return "";
  return numberInWords(text) + " " + currency;
}

const paymentNames = { 1: "Gotówka", 2: "Przelew", 3: "Zapłacono" };

function isEmptyId(id) {
  return id === undefined || id === null || id === "" || id === 0 || id === "0";
}

function vatFeatureOn() {
  return Boolean(window.talvane_feature_vat);
}

function isExempt(line) {
  return line.zw === true || line.zw === "true";
}

// Today's calendar date where the user is, as year-month-day. (The UTC date would give an invoice
// written just after midnight in Poland the date of the day before.)
export function today(now = new Date()) {
  const pad = (n) => String(n).padStart(2, "0");
  return now.getFullYear() + "-" + pad(now.getMonth() + 1) + "-" + pad(now.getDate());
}

function blankInvoice() {
  const data = {};
  for (const key of [
    "invoice_vat", "invoice_number", "sell_date", "invoice_date", "invoice_town", "me_name",
    "me_postcode", "me_town", "me_address_1", "me_nip", "me_phone", "me_email", "me_bank",
    "me_account", "c_name", "c_postcode", "c_town", "c_address_1", "c_nip", "c_phone", "c_email",
    "c_bank", "c_account", "annotation", "signature_issuer", "signature_recipient",
  ]) {
    data[key] = "";
  }
  data.payment_type = "2";
  data.due_payment_days = "14";
  data.items = [];
  return data;
}

// The VAT rate a line is computed with: "0" when none is given or VAT is switched off, and a
// decimal comma read as a point ("8,5" -> "8.5").
export function lineRate(line) {
  let rate = line.vat_rate;
  if (rate === undefined || rate === null || rate === "" || rate === "undefined" || !vatFeatureOn()) rate = "0";
  if (typeof rate === "string") rate = rate.replace(",", ".");
  return rate;
}

// Gross value of one line and its rate key ("zw" for an exempt line) with its net sum.
export function lineAmounts(line) {
  const rate = lineRate(line);
  const exempt = isExempt(line);
  const effective = exempt ? 0 : Number(rate);
  const net = Number(line.quantity) * Number(line.price);
  return { key: exempt ? "zw" : String(rate), net, gross: (net * (100 + effective)) / 100 };
}

// Totals over the per-rate net sums: VAT is computed on each rate's sum, not line by line.
export function invoiceTotals(vatRates) {
  let total = 0;
  let totalVat = 0;
  let totalNetto = 0;
  for (const [key, { sum_price: net }] of Object.entries(vatRates)) {
    const rate = key === "zw" ? 0 : Number(key);
    const gross = net * (1 + rate / 100);
    total += gross;
    totalNetto += net;
    if (vatFeatureOn()) totalVat += gross - net;
  }
  return { total, totalVat, totalNetto };
}

// Cleans the invoice for the server: the form's rule (empty entries and computed totals out),
// and on each line the page's own keys and empty entries out, the rate with a decimal point.
export function cleanInvoice(data) {
  const clean = {};
  for (const [key, value] of Object.entries(data ?? {})) {
    if (value == "" || value == null) continue;
    clean[key] = value;
  }
  for (const key of ["ID", "subtotal", "vat", "total"]) delete clean[key];
  if (Array.isArray(clean.items)) {
    clean.items = clean.items.map((line) => {
      const out = {};
      for (const [key, value] of Object.entries(line)) {
        if (clientLineKeys.includes(key) || value === "" || value === null || value === undefined) continue;
        out[key] = value;
      }
      if (typeof out.vat_rate === "string") out.vat_rate = out.vat_rate.replace(",", ".");
      return out;
    });
  }
  return clean;
}

// Letters a file name can carry: Polish letters become plain ones, other characters outside
// letters, digits, "_", "-", "." and blanks go, and runs of blanks become "_".
export function safeFileName(text) {
  const plain = { ą: "a", ć: "c", ę: "e", ł: "l", ń: "n", ó: "o", ś: "s", ź: "z", ż: "z",
    Ą: "A", Ć: "C", Ę: "E", Ł: "L", Ń: "N", Ó: "O", Ś: "S", Ź: "Z", Ż: "Z" };
  return String(text ?? "")
    .replace(/[ąćęłńóśźżĄĆĘŁŃÓŚŹŻ]/g, (c) => plain[c])
    .replace(/[^A-Za-z0-9_\s\-.]/g, "")
    .replace(/\s+/g, "_");
}

// "7/03/2024" and "Łąka Sp. z o.o." -> "7-03-2024-Laka_Sp._z_o.o..pdf".
export function pdfFileName(invoice) {
  return String(invoice.invoice_number ?? "").replaceAll("/", "-") + "-" + safeFileName(invoice.c_name) + ".pdf";
}

// The invoice document as printed: a deep copy with the class "prePrint", without pencils,
// buttons and the seller's and buyer's field labels, and without component attributes, so that
// the copy keeps the texts and hidden parts as shown and nothing redraws it.
export function printCopy(documentElement) {
  const copy = documentElement.cloneNode(true);
  copy.classList.add("prePrint");
  copy.querySelectorAll(".edit-icon, .details label, button").forEach((el) => el.remove());
  for (const el of [copy, ...copy.querySelectorAll("*")]) {
    for (const attr of Array.from(el.attributes)) {
      const name = attr.name;
      if (componentAttributes.includes(name) || name.startsWith("x-") || name.startsWith(":") || name.startsWith("@")) {
        el.removeAttribute(name);
      }
    }
  }
  return copy;
}

// Customers whose NIP and name contain the given texts. With a target (a field component of
// the invoice form) a single customer whose NIP or name is exactly the given one fills the
// buyer fields; without one, the answer is returned.
export async function getCustomer(target, { nip, name } = {}) {
  const query = [];
  if (nip) query.push("nip=" + encodeURIComponent(nip));
  if (name) query.push("name=" + encodeURIComponent(name));
  if (query.length === 0) {
    console.log("No nip or name for fill in");
    return undefined;
  }
  const res = await fetch("/api/v1/customer/by?" + query.join("&"));
  let answer;
  try {
    answer = await res.json();
  } catch {
    return undefined; // not a JSON answer: nothing found
  }
  if (!target) return answer;
  const found = Array.isArray(answer?.data) ? answer.data : [];
  if (found.length !== 1) return undefined;
  const customer = found[0];
  if ((nip && customer.nip === nip) || (name && customer.name === name)) {
    for (const key of customerFields) target.formData["c_" + key] = customer[key];
  }
  return undefined;
}

// Fills a line from the product of exactly its name, when exactly one is found.
export async function getProduct(line) {
  if (!line?.product_name) {
    console.log("No name to search for product");
    return;
  }
  const res = await fetch("/api/v1/product/by?name=" + encodeURIComponent(line.product_name));
  let answer;
  try {
    answer = await res.json();
  } catch {
    return;
  }
  const found = Array.isArray(answer?.data) ? answer.data : [];
  if (found.length !== 1 || found[0].name !== line.product_name) return;
  for (const key of productFields) line[key] = found[0][key];
  if (!vatFeatureOn()) line.vat_rate = "0";
}

function invoiceForm(_model, id) {
  const isNew = isEmptyId(id);
  return {
    form: document.querySelector("form"),
    globalEditMode: isNew,
    postAction: "/api/v1/invoice/" + (isNew ? "" : id),
    formData: blankInvoice(),
    vatRates: {},
    total: 0,
    total_vat: 0,
    total_netto: 0,
    slownie: "-",

    get showVatFeature() {
      return isNew ? vatFeatureOn() : this.formData.invoice_vat === "true";
    },
    get toBePaid() {
      const type = Number(this.formData.payment_type);
      return type === 1 || type === 2;
    },
    get bankDisplay() {
      const days = this.formData.due_payment_days;
      return days !== undefined && days !== null && days !== "";
    },
    elementbind(el) {
      if (!isNew) return {};
      const target = el instanceof Element ? el : this.$el;
      const name = target?.querySelector?.("label")?.getAttribute("for");
      return name && requiredLabels.includes(name) ? { ":class": () => "required" } : {};
    },

    init() {
      return this.loadInvoiceData();
    },

    async loadInvoiceData() {
      if (!isNew) {
        const res = await fetch("/api/v1/invoice/" + id);
        if (!res.ok) {
          console.error("An error has occured: " + res.status);
          return;
        }
        const answer = await res.json();
        Object.assign(this.formData, answer.data ?? {});
        if (!Array.isArray(this.formData.items)) this.formData.items = [];
        this.updateAllAmounts();
        this.formData.invoice_vat = this.showVatFeature ? "true" : "false";
        setTimeout(() => window.attachPicker?.(".datePicker"), 5);
        return;
      }

      const duplicate = new URLSearchParams(window.location.search).get("duplicate");
      const fromDuplicate = duplicate !== null && /^\d+$/.test(duplicate.trim());
      try {
        const res = await fetch(fromDuplicate ? "/api/v1/invoice/" + duplicate.trim() : "/api/v1/invoice/last");
        if (res.ok) {
          const invoice = (await res.json()).data ?? {};
          if (fromDuplicate) {
            for (const line of invoice.items ?? []) delete line.ID;
            Object.assign(this.formData, invoice);
            if (!Array.isArray(this.formData.items)) this.formData.items = [];
          } else {
            for (const key of fieldsFromLast) {
              if (invoice[key] !== undefined && invoice[key] !== null) this.formData[key] = invoice[key];
            }
          }
        }
      } catch (err) {
        console.error(err);
      }
      this.formData.invoice_date = today();
      if (this.showVatFeature) this.formData.sell_date = today();
      setTimeout(() => window.attachPicker?.(".datePicker"), 5);
      this.formData.invoice_vat = this.showVatFeature ? "true" : "false";
      await window.talvaneFillNewInvoice?.(this.formData, { duplicate: fromDuplicate });
      if (duplicate !== null) this.updateAllAmounts();
      else this.addRow();
    },

    addRow() {
      this.formData.items.push({ value: "0", quantity: "1", edit: true });
      setTimeout(() => {
        const names = document.querySelectorAll('input[name^="items["][name$="].product_name"]');
        if (names.length >= 2) names[names.length - 1].focus();
      }, 10);
    },

    deleteRow(position) {
      this.formData.items.splice(position, 1);
      this.updateAllAmounts();
    },

    updateValue(position) {
      const line = this.formData.items[position];
      if (!line) return;
      const { key, net, gross } = lineAmounts(line);
      if (!(key in this.vatRates)) this.vatRates[key] = { sum_price: 0 };
      this.vatRates[key].sum_price += net;
      if (!Number.isNaN(gross)) line.value = gross.toFixed(2);
    },

    calculateTotal() {
      return invoiceTotals(this.vatRates);
    },

    updateAllAmounts() {
      this.vatRates = {};
      (this.formData.items ?? []).forEach((_line, i) => this.updateValue(i));
      const totals = this.calculateTotal();
      this.total = totals.total;
      this.total_vat = totals.totalVat;
      this.total_netto = totals.totalNetto;
      this.slownie = slownie(this.total);
    },

    paymentType(value) {
      return paymentNames[Number(value)] ?? "---";
    },

    cleanDataBeforeSend(data) {
      return cleanInvoice(data);
    },

    async submitForm() {
      const res = await fetch(this.postAction, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(this.cleanDataBeforeSend(this.formData)),
      });
      if (!res.ok) {
        let answer;
        try {
          answer = await res.json();
        } catch {
          return;
        }
        if (answer?.error) {
          const text = answer.error.message ?? "ERROR " + JSON.stringify(answer.error, null, 2);
          this.form.prepend(errorBlock(text));
          return;
        }
        clearErrors();
        showErrors(answer, this.form);
        return;
      }
      window.localStorage.setItem("invoices_years", String(this.formData.invoice_date ?? "").slice(0, 4));
      window.location.href = "/invoice";
    },

    // Saves the invoice as shown to a PDF file, named from the invoice as stored.
    pdfprint() {
      return window.html2pdf(printCopy(document.getElementById("invoice_html")), {
        margin: 2,
        filename: pdfFileName(this.formData),
        html2canvas: { scale: 4, logging: false },
      });
    },
  };
}

function customerData(key, formData) {
  return {
    editMode: false,
    c_nip: formData?.c_nip ?? "",
    c_name: formData?.c_name ?? "",

    init() {
      this.$watch("formData." + key, (value) => {
        this[key] = String(value ?? "").trim();
      });
    },

    // Suggestions for what has been typed so far.
    get filteredItems() {
      const nip = this.c_nip;
      const name = this.c_name;
      if (!nip && !name) return [];
      return getCustomer(undefined, { nip, name })
        .then((answer) => (Array.isArray(answer?.data) ? answer.data : []))
        .catch(() => []);
    },
  };
}

function productData(line) {
  return {
    editMode: false,
    products: [],
    search: String(line?.value ?? ""),

    async init() {
      let first = true;
      window.Alpine.effect(() => {
        JSON.stringify(line);
        const name = line?.product_name;
        if (first) {
          first = false;
          return;
        }
        this.search = String(name ?? "").trim();
      });
      try {
        const res = await fetch("/api/v1/product/unique");
        if (!res.ok) return;
        const answer = await res.json();
        this.products = Array.isArray(answer?.data) ? answer.data : [];
      } catch (err) {
        console.error(err);
      }
    },

    get filteredItems() {
      if (typeof window.FuzzySearch !== "function") return this.products;
      return new window.FuzzySearch(this.products, ["product_name", "price", "vat_rate"]).search(this.search);
    },
  };
}

document.addEventListener("alpine:init", () => {
  window.Alpine.data("productData", productData);
  window.Alpine.data("customerData", customerData);
});

export function start() {
  document.addEventListener("alpine:init", () => {
    window.Alpine.data("talvaneFormData", invoiceForm);
  });
}
