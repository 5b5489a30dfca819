// The invoice page: the invoice form with its lines, live totals and the gross amount in Polish
// words, the buyer and line look-ups in the catalogues, saving, and showing its PDF.
// The totals follow the server's rule to the grosz, in integer grosze: a line's net is quantity ×
// price rounded half away from zero; a rate's VAT is its net sum × rate, rounded once; gross is net
// + VAT per rate; the invoice's totals are the sums over the rates. They are recomputed from the
// lines as typed on every change.
import { clearErrors, errorBlock, showErrors } from "./chunk-RJAIQVGC.js";
import { numberProblem, readDate, readNumber } from "./talvane-form.js";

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
const customerFields = ["nip", "name", "email", "phone", "address_1", "address_2", "postcode", "town", "bank", "account", "customer_number"];

const productFields = ["unit", "price", "zw", "vat_rate"];

// Keys that only the page uses on a line.
const clientLineKeys = ["value", "edit"];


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
  const exact = /^(-?\d+)\.(\d{1,2})$/.exec(text);
  if (typeof amount === "string" && exact) {
    const cents = Number(exact[2].padEnd(2, "0"));
    if (cents === 0) return slownie(exact[1], currency);
    return slownie(exact[1], currency) + " i" + " " + slownie(String(cents), "gr").replace(/^ /, "");
  }
  if (text.includes(".")) {
    const [whole, cents] = Number(amount).toFixed(2).split(".");
    return slownie(whole, currency) + " i" + " " + slownie(String(Number(cents)), "gr").replace(/^ /, "");
  }
  if (!/^-?\d+$/.test(text)) return "";
  return numberInWords(text) + " " + currency;
}

// Polish names of the common foreign currencies and their hundredths: the forms for one, for 2-4 (not
// 12-14) at the end, and for the rest, as printed under the total (printing/amount_words.cpp).
const currencyWords = {
  EUR: [["euro", "euro", "euro"], ["cent", "centy", "centów"]],
  USD: [["dolar amerykański", "dolary amerykańskie", "dolarów amerykańskich"], ["cent", "centy", "centów"]],
  GBP: [["funt szterling", "funty szterlingi", "funtów szterlingów"], ["pens", "pensy", "pensów"]],
  CHF: [["frank szwajcarski", "franki szwajcarskie", "franków szwajcarskich"], ["centym", "centymy", "centymów"]],
};

function formAfter(n) {
  if (n === 1n) return 0;
  const last = n % 10n;
  const lastTwo = n % 100n;
  return last >= 2n && last <= 4n && (lastTwo < 12n || lastTwo > 14n) ? 1 : 2;
}

// An amount (wire text "1234.50") in words in a foreign currency: "2.05", "EUR" -> "dwa euro i pięć
// centów"; a currency without Polish names is named by its code, its hundredths as a fraction
// ("dwanaście CZK 50/100"). Anything that is not an amount gives the empty text.
export function slownieIn(amount, code) {
  const m = /^(-?)(\d+)(?:\.(\d{1,2}))?$/.exec(String(amount));
  if (!m) return "";
  const whole = BigInt(m[2]);
  const fraction = (m[3] ?? "").padEnd(2, "0");
  const hundredths = BigInt(fraction);
  const names = currencyWords[code];
  let words = (m[1] ? "minus " : "") + numberInWords(String(whole)).trim();
  if (!names) return words + " " + code + (hundredths === 0n ? "" : " " + fraction + "/100");
  words += " " + names[0][formAfter(whole)];
  if (hundredths !== 0n) words += " i " + numberInWords(String(hundredths)).trim() + " " + names[1][formAfter(hundredths)];
  return words;
}

const paymentNames = { 1: "Gotówka", 2: "Przelew", 3: "Zapłacono" };

function translated(text) {
  return typeof window._t === "function" && window.t__ && Object.prototype.hasOwnProperty.call(window.t__, text)
    ? window._t(text)
    : text;
}

// A text of the printed document in the document's language (the page gives the table).
function documentText(text) {
  const texts = window.invoiceDocumentTexts;
  return texts && Object.prototype.hasOwnProperty.call(texts, text) ? texts[text] : text;
}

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

// The payment term: a number of days from the issue date (0 to 365), as the server keeps it.
function termDays(text) {
  const typed = String(text ?? "").trim();
  if (!/^\d{1,3}$/.test(typed) || Number(typed) > 365) return undefined;
  return Number(typed);
}

function dayNumber(isoDate) {
  const [y, m, d] = isoDate.split("-").map(Number);
  return Date.UTC(y, m - 1, d) / 86400000;
}

// The due date of an invoice issued on `invoiceDate` (year-month-day) with a term of `days`, as
// year-month-day; "" when either cannot be read.
export function dueDateOf(invoiceDate, days) {
  const issued = readDate(invoiceDate).text;
  const term = termDays(days);
  if (issued === undefined || term === undefined) return "";
  return new Date((dayNumber(issued) + term) * 86400000).toISOString().slice(0, 10);
}

// The term in days of a due date typed or chosen (dd.mm.rrrr or year-month-day) for an invoice
// issued on `invoiceDate`: { days } from 0 to 365, or { problem } naming why it cannot be one.
export function termOfDueDate(invoiceDate, dueDate) {
  const due = readDate(dueDate);
  if (due.empty) return { days: "" };
  const issued = readDate(invoiceDate).text;
  if (due.text === undefined || issued === undefined) return { problem: "date" };
  const days = dayNumber(due.text) - dayNumber(issued);
  if (days < 0 || days > 365) return { problem: "range" };
  return { days: String(days) };
}

// The message beside the due date typed out of the term's range; the form is not saved while it
// shows (datesInOrder), as with a date that cannot be read.
function markDueDate(problem) {
  const bound = document.querySelector('input[name="due_date"]');
  const shown = bound?._flatpickr?.altInput ?? bound;
  document.getElementById("due_date_error")?.remove();
  if (!bound) return;
  if (problem) {
    bound.dataset.dateProblem = problem;
    shown.setAttribute("aria-invalid", "true");
    shown.after(errorBlock(problem, "due_date_error"));
  } else {
    delete bound.dataset.dateProblem;
    shown.removeAttribute("aria-invalid");
  }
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
  data.kind = "VAT";
  data.payment_type = "2";
  data.due_payment_days = "14";
  data.currency = "PLN";
  data.exchange_rate = "";
  data.exchange_rate_date = "";
  data.exchange_table = "";
  data.exchange_rate_manual = false;
  data.items = [];
  return data;
}

// Decimal places of what is typed: quantities 4, prices 2 (whole grosze), VAT rates 2.
export const quantityPlaces = 4;
export const pricePlaces = 2;
export const ratePlaces = 2;
// Exchange rates: NBP publishes four decimals (six for a few currencies), the schema takes six.
export const exchangeRatePlaces = 6;

// n / d rounded half away from zero, for BigInts with d > 0.
function divideRounded(n, d) {
  const negative = n < 0n;
  const a = negative ? -n : n;
  const q = (a + d / 2n) / d;
  return negative ? -q : q;
}

// Grosze as the wire form of an amount: 3125n -> "31.25", -5n -> "-0.05".
export function groszeText(grosze) {
  const negative = grosze < 0n;
  const a = negative ? -grosze : grosze;
  return (negative ? "-" : "") + String(a / 100n) + "." + String(a % 100n).padStart(2, "0");
}

// The rate key of a line: "zw" for an exempt line or any line of a plain invoice, else the rate as
// read ("23", "8.5"); null when a VAT line has no readable rate.
function rateOf(line, vatInvoice) {
  if (!vatInvoice || isExempt(line)) return { key: "zw", units: 0n };
  const read = readNumber(line.vat_rate, ratePlaces);
  if (read.units === undefined) return null;
  return { key: read.text, units: read.units };
}

// One line's figures in grosze: its net value, its rate key and, for display, its gross value at its
// own rate (the invoice's VAT is computed per rate, not per line). null when the quantity or the
// price does not read.
export function lineFigures(line, vatInvoice) {
  const quantity = readNumber(line.quantity, quantityPlaces);
  const price = readNumber(line.price, pricePlaces);
  if (quantity.units === undefined || price.units === undefined) return null;
  const net = divideRounded(quantity.units * price.units, 10n ** BigInt(quantityPlaces));
  const rate = rateOf(line, vatInvoice) ?? { key: "", units: 0n };
  const vat = divideRounded(net * rate.units, 10n ** BigInt(ratePlaces + 2));
  return { key: rate.key, net, gross: net + vat };
}

// The invoice's summary from its lines: one row per rate in the order of the first line of each
// ({ key, net, vat, gross } in grosze), and the totals over the rows. Lines that do not read count
// as nothing and make `complete` false.
export function invoiceSummary(lines, vatInvoice) {
  const rows = [];
  let complete = true;
  for (const line of lines ?? []) {
    const figures = lineFigures(line, vatInvoice);
    if (!figures) {
      complete = false;
      continue;
    }
    let row = rows.find((r) => r.key === figures.key);
    if (!row) {
      row = { key: figures.key, net: 0n, vat: 0n, gross: 0n };
      rows.push(row);
    }
    row.net += figures.net;
  }
  const totals = { net: 0n, vat: 0n, gross: 0n };
  for (const row of rows) {
    const rate = row.key === "zw" || row.key === "" ? 0n : readNumber(row.key, ratePlaces).units;
    row.vat = divideRounded(row.net * rate, 10n ** BigInt(ratePlaces + 2));
    row.gross = row.net + row.vat;
    totals.net += row.net;
    totals.vat += row.vat;
    totals.gross += row.gross;
  }
  return { rows, ...totals, complete };
}

// The field message of a line's quantity, price or VAT rate as typed, "" when it reads well. An
// empty rate is wrong on a VAT invoice's line that is not exempt.
export function lineProblem(line, key, vatInvoice) {
  if (key === "quantity") {
    const problem = numberProblem(line.quantity, quantityPlaces);
    if (problem) return problem;
    const read = readNumber(line.quantity, quantityPlaces);
    if (read.units === 0n) return translated("Ilość musi być większa od zera");
    if (read.units >= 10n ** BigInt(9 + quantityPlaces)) return translated("Za duża liczba");
    return "";
  }
  if (key === "price") {
    const problem = numberProblem(line.price, pricePlaces);
    if (problem) return problem;
    if ((readNumber(line.price, pricePlaces).units ?? 0n) >= 10n ** BigInt(12 + pricePlaces)) return translated("Za duża liczba");
    return "";
  }
  if (!vatInvoice || isExempt(line)) return "";
  const read = readNumber(line.vat_rate, ratePlaces);
  if (read.empty) return translated("Podaj stawkę VAT");
  const problem = numberProblem(line.vat_rate, ratePlaces);
  if (problem) return problem;
  if (read.units > 100n * 10n ** BigInt(ratePlaces)) return translated("Stawka VAT najwyżej 100 %");
  return "";
}

// Cleans the invoice for the server: the form's rule (empty entries and computed totals out),
// and on each line the page's own keys and empty entries out, and quantity, price and rate in
// their wire form ("2,5" -> "2.5"), read by the one reader.
export function cleanInvoice(data) {
  const clean = {};
  for (const [key, value] of Object.entries(data ?? {})) {
    if (value == "" || value == null) continue;
    clean[key] = value;
  }
  for (const key of ["ID", "subtotal", "vat", "total", "vat_pln"]) delete clean[key];
  if (clean.exchange_rate !== undefined) {
    const rate = readNumber(clean.exchange_rate, exchangeRatePlaces);
    if (rate.text !== undefined) clean.exchange_rate = rate.text;
  }
  if (Array.isArray(clean.items)) {
    const places = { quantity: quantityPlaces, price: pricePlaces, vat_rate: ratePlaces };
    clean.items = clean.items.map((line) => {
      const out = {};
      for (const [key, value] of Object.entries(line)) {
        if (clientLineKeys.includes(key) || value === "" || value === null || value === undefined) continue;
        out[key] = value;
      }
      for (const [key, n] of Object.entries(places)) {
        const read = readNumber(out[key], n);
        if (read.text !== undefined) out[key] = read.text;
        else if (read.empty) delete out[key];
      }
      return out;
    });
  }
  return clean;
}

// The VAT in złoty of a summary (invoiceSummary) at an exchange rate as typed: each rate's VAT
// converted and rounded to the grosz half away from zero, then summed (the server's rule). null when
// the rate does not read.
export function vatInPln(summary, exchangeRate) {
  const rate = readNumber(exchangeRate, exchangeRatePlaces);
  if (rate.units === undefined || rate.empty) return null;
  let sum = 0n;
  for (const row of summary.rows) sum += divideRounded(row.vat * rate.units, 10n ** BigInt(exchangeRatePlaces));
  return sum;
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

// A duplicate of an invoice of the other kind than the seller's now (a plain invoice of a seller who
// has since become a VAT payer, or the reverse) does not keep what that kind put in its lines: on a
// VAT invoice each line takes the rate of its product when the catalogue has exactly one of that
// name with a rate above 0 and is otherwise left without a rate for the user to give; on a plain invoice the rates go.
// The exemption basis of the other kind goes too.
export async function retakeRates(formData, vat) {
  formData.exemption_basis = "";
  formData.exemption_kind = "";
  for (const line of formData.items ?? []) {
    line.zw = false;
    line.vat_rate = vat ? "" : "0";
    if (!vat || !line.product_name) continue;
    try {
      const res = await fetch("/api/v1/product/by?name=" + encodeURIComponent(line.product_name));
      const found = res.ok ? (await res.json())?.data : null;
      if (Array.isArray(found) && found.length === 1 && found[0].name === line.product_name) {
        line.zw = found[0].zw === true || found[0].zw === "true";
        // A rate of 0 is what a plain invoice leaves in the catalogue for the products it added: the
        // user gives the rate then.
        const rate = found[0].vat_rate;
        if (rate !== undefined && rate !== null && Number(rate) !== 0) line.vat_rate = String(rate);
      }
    } catch (err) {
      console.error(err);
    }
  }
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
  // The invoice's own kind decides (a stored VAT invoice keeps its rates whatever the setting).
  if (!(window.talvaneInvoiceForm?.showVatFeature ?? vatFeatureOn())) line.vat_rate = "0";
}

// Before a stored invoice is printed or exported: a changed form is saved first, when the user
// agrees. True when what is stored is what the form shows (nothing unsaved may be output).
export async function savedBeforeOutput() {
  const form = window.talvaneInvoiceForm;
  if (!form || !form.changed) return true;
  if (!window.confirm(translated("Faktura ma niezapisane zmiany. Zapisać je przed wydrukiem lub eksportem?"))) return false;
  return form.save();
}

function invoiceForm(_model, id) {
  const isNew = isEmptyId(id);
  return {
    form: document.querySelector("#invoice_html form") ?? document.querySelector("form"),
    globalEditMode: isNew,
    postAction: "/api/v1/invoice/" + (isNew ? "" : id),
    formData: blankInvoice(),
    // The invoice as loaded or last saved (its JSON), to tell a changed form and to go back to.
    savedCopy: null,
    // A duplicate of an invoice of the other kind (VAT or plain) than the seller's now: the page says so.
    kindChanged: false,
    loaded: false,
    // Set when the seller already gave this number to an invoice of another year: KSeF will refuse it.
    numberUse: "",

    // A new document chooses its kind (an invoice or a proforma); a stored one keeps the kind it has.
    get isNewInvoice() {
      return isNew;
    },
    get showVatFeature() {
      return isNew ? vatFeatureOn() : this.formData.invoice_vat === "true";
    },
    get toBePaid() {
      const type = Number(this.formData.payment_type);
      return type === 1 || type === 2;
    },
    // The due date shown beside the term, and typed or chosen instead of it.
    get dueDate() {
      return dueDateOf(this.formData.invoice_date, this.formData.due_payment_days);
    },
    set dueDate(text) {
      if (text === this.dueDate) return;
      const term = termOfDueDate(this.formData.invoice_date, text);
      markDueDate(term.problem ? translated("Termin zapłaty musi przypadać od dnia wystawienia do 365 dni po nim") : "");
      if (!term.problem) this.formData.due_payment_days = term.days;
    },
    // "28 dni, do 15.03.2026": the term as the invoice states it.
    get dueTermText() {
      const days = this.formData.due_payment_days;
      if (days === undefined || days === null || String(days).trim() === "") return "";
      const due = this.dueDate;
      const [y, m, d] = due.split("-");
      // Written as the page writes the other dates of the invoice (x-date-format): 5.03.2026.
      const shown = Number(d) + "." + m + "." + y;
      return days + " " + documentText(Number(days) === 1 ? "dzień" : "dni") + (due ? ", " + documentText("do dnia") + " " + shown : "");
    },
    get bankDisplay() {
      const days = this.formData.due_payment_days;
      return days !== undefined && days !== null && days !== "";
    },
    // The summary of the lines as typed, computed afresh on every read.
    get summary() {
      return invoiceSummary(this.formData.items, this.showVatFeature);
    },
    // The per-rate rows for display, amounts as wire text.
    get vatRates() {
      return this.summary.rows.map((r) => ({ key: r.key, net: groszeText(r.net), vat: groszeText(r.vat), gross: groszeText(r.gross) }));
    },
    get total() {
      return groszeText(this.summary.gross);
    },
    // A gross amount of 15,000 zł or more: the split payment may be required, the page suggests it.
    get suggestSplitPayment() {
      return this.summary.gross >= 1500000n && !this.formData.split_payment;
    },
    // A zw line, or a plain invoice: the exemption needs its legal basis.
    get hasExemptSale() {
      return this.summary.rows.some((row) => row.key === "zw");
    },
    // Whether a basis names the small-business exemption (art. 113), which a VAT payer never uses.
    smallBusinessBasis(text) {
      return /art\.?\s*113(?!\d)/i.test(String(text ?? ""));
    },
    get total_vat() {
      return groszeText(this.summary.vat);
    },
    get total_netto() {
      return groszeText(this.summary.net);
    },
    get slownie() {
      return this.foreign ? slownieIn(this.total, this.formData.currency) : slownie(this.total);
    },
    // An invoice in a currency other than złoty: it needs an exchange rate, and shows its VAT in złoty.
    get foreign() {
      const code = this.formData.currency ?? "";
      return code !== "" && code !== "PLN";
    },
    get vatPln() {
      const grosze = vatInPln(this.summary, this.formData.exchange_rate);
      return grosze === null ? "-" : groszeText(grosze);
    },
    rateMessage: "",
    // The NBP rate for the invoice's tax point (the end of its period of sale, else the day of sale, else
    // of issue), as the law takes it.
    // When NBP cannot be asked, the page says so and the user types the rate of the day it names.
    async fetchRate() {
      this.rateMessage = "";
      if (!this.foreign) return;
      // The tax point: the end of the period of sale, else the day of sale, else the day of issue.
      const taxPoint = this.formData.period_to || this.formData.sell_date || this.formData.invoice_date;
      if (!taxPoint) return;
      let answer = {};
      let ok = false;
      try {
        const res = await fetch("/api/v1/exchange-rate?currency=" + encodeURIComponent(this.formData.currency) +
          "&date=" + encodeURIComponent(taxPoint));
        ok = res.ok;
        answer = await res.json();
      } catch {
        answer = {};
      }
      if (ok && answer.rate) {
        this.formData.exchange_rate = String(answer.rate).replace(".", ",");
        this.formData.exchange_rate_date = answer.date;
        this.formData.exchange_table = answer.table;
        this.formData.exchange_rate_manual = false;
        return;
      }
      this.rateMessage = answer.message ?? translated("Kurs NBP jest teraz niedostępny, wpisz kurs ręcznie");
      if (answer.date) this.formData.exchange_rate_date = answer.date;
      this.formData.exchange_table = "";
      this.formData.exchange_rate_manual = true;
    },
    // A rate typed by hand: no NBP table stands behind it, and the page marks it.
    rateTyped() {
      this.formData.exchange_rate_manual = true;
      this.formData.exchange_table = "";
    },
    // True when the form differs from the invoice as loaded or last saved.
    get changed() {
      return this.loaded && this.savedCopy !== JSON.stringify(cleanInvoice(this.formData));
    },
    lineValue(line, which) {
      const figures = lineFigures(line, this.showVatFeature);
      return figures ? groszeText(figures[which]) : "-";
    },
    lineProblem(line, key) {
      return lineProblem(line, key, this.showVatFeature);
    },
    documentText,
    elementbind(el) {
      if (!isNew) return {};
      const target = el instanceof Element ? el : this.$el;
      const name = target?.querySelector?.("label")?.getAttribute("for");
      return name && requiredLabels.includes(name) ? { ":class": () => "required" } : {};
    },

    init() {
      // Only the invoice form itself guards the page; the print button's component only prints.
      if (this.$el.tagName === "FORM") {
        window.addEventListener("beforeunload", (event) => {
          if (!this.changed) return;
          event.preventDefault();
          event.returnValue = "";
        });
        window.talvaneInvoiceForm = this;
        this.$watch("formData.invoice_number + '|' + formData.me_nip", () => this.checkNumberUse());
        // The picker of the due date follows the term and the issue date as they change.
        this.$watch("formData.due_payment_days + '|' + formData.invoice_date", () => {
          const picker = document.querySelector('input[name="due_date"]')?._flatpickr;
          const shown = picker?.selectedDates[0] ? picker.formatDate(picker.selectedDates[0], "Y-m-d") : "";
          if (picker && shown !== this.dueDate) picker.setDate(this.dueDate, false, "Y-m-d");
          if (this.dueDate) markDueDate("");
        });
        // Each kind of document is numbered in a series of its own: a new one takes the next number of
        // the kind chosen.
        if (isNew) {
          this.$watch("formData.kind", () => {
            if (this.loaded) window.talvaneNextNumber?.(this.formData);
          });
        }
        // A new tax point or currency takes the rate of its own day (a rate typed by hand stays).
        this.$watch("formData.currency + '|' + (formData.period_to || formData.sell_date || formData.invoice_date)", () => {
          if (this.loaded && !this.formData.exchange_rate_manual) this.fetchRate();
        });
      }
      return this.loadInvoiceData();
    },

    async checkNumberUse() {
      const number = String(this.formData.invoice_number ?? "").trim();
      const query = "number=" + encodeURIComponent(number) + "&nip=" + encodeURIComponent(this.formData.me_nip ?? "") +
        "&id=" + encodeURIComponent(isNew ? "0" : id);
      let years = [];
      try {
        if (number) years = (await (await fetch("/api/v1/invoice/number-use?" + query)).json()).years ?? [];
      } catch {
        // no warning when the server cannot tell
      }
      this.numberUse = years.length ? translated("KSeF odrzuci ten numer: sprzedawca nadał go już fakturze z roku") + " " + years.join(", ") : "";
    },

    remember() {
      this.removedLine = null;
      this.savedCopy = JSON.stringify(cleanInvoice(this.formData));
      this.savedData = JSON.stringify(this.formData);
      this.loaded = true;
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
        this.formData.invoice_vat = this.showVatFeature ? "true" : "false";
        this.remember();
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
            // A copy is a new invoice or proforma (a copy of a correction is an invoice), linked to nothing.
            if (this.formData.kind !== "PRO") this.formData.kind = "VAT";
            delete this.formData.proforma_id;
            delete this.formData.made_invoice_id;
            if (!Array.isArray(this.formData.items)) this.formData.items = [];
            if ((String(invoice.invoice_vat) === "true") !== this.showVatFeature) {
              this.kindChanged = true;
              await retakeRates(this.formData, this.showVatFeature);
            }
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
      // "/invoice/new?kind=PRO": a new proforma.
      if (new URLSearchParams(window.location.search).get("kind") === "PRO") this.formData.kind = "PRO";
      setTimeout(() => window.attachPicker?.(".datePicker"), 5);
      this.formData.invoice_vat = this.showVatFeature ? "true" : "false";
      await window.talvaneFillNewInvoice?.(this.formData, { duplicate: fromDuplicate });
      if (duplicate === null) this.addRow();
      this.remember();
    },

    addRow() {
      this.formData.items.push({ quantity: "1", edit: true });
      setTimeout(() => {
        const names = document.querySelectorAll('input[name^="items["][name$="].product_name"]');
        if (names.length >= 2) names[names.length - 1].focus();
      }, 10);
    },

    // The line deleted last and where it stood, until it is put back or another line is deleted.
    removedLine: null,

    get removedLineText() {
      if (!this.removedLine) return "";
      const name = String(this.removedLine.line.product_name ?? "").trim();
      return translated("Usunięto pozycję") + " " + (this.removedLine.position + 1) + (name ? " „" + name + "”" : "") + ".";
    },

    // Deletes a line; the undo button below the lines puts it back and takes the focus, so that
    // Enter right after a deletion restores the line.
    deleteRow(position) {
      const [line] = this.formData.items.splice(position, 1);
      if (!line) return;
      this.removedLine = { line, position };
      setTimeout(() => document.getElementById("buttonundodelete")?.focus(), 10);
    },

    undoDelete() {
      if (!this.removedLine) return;
      const { line, position } = this.removedLine;
      this.removedLine = null;
      this.formData.items.splice(Math.min(position, this.formData.items.length), 0, line);
      setTimeout(() => document.querySelector('[name="items[' + position + '].product_name"]')?.focus(), 10);
    },

    // Kept for the line look-up's callers: the totals follow the lines by themselves.
    updateAllAmounts() {},

    // Back to the invoice as loaded or last saved, after the user agrees.
    resetForm() {
      if (this.changed && !window.confirm(translated("Odrzucić wprowadzone zmiany?"))) return false;
      const copy = JSON.parse(this.savedData ?? "{}");
      for (const key of Object.keys(this.formData)) {
        if (!(key in copy)) delete this.formData[key];
      }
      Object.assign(this.formData, copy);
      clearErrors();
      return true;
    },

    paymentType(value) {
      return documentText(paymentNames[Number(value)] ?? "---");
    },

    cleanDataBeforeSend(data) {
      return cleanInvoice(data);
    },

    // The first line field whose typed value does not read, as [line index, key], or null.
    firstLineProblem() {
      const items = this.formData.items ?? [];
      for (let i = 0; i < items.length; i++) {
        for (const key of ["quantity", "price", "vat_rate"]) {
          if (this.lineProblem(items[i], key)) return [i, key];
        }
      }
      return null;
    },

    // Sends the form. Resolves to true when the server stored it; shows the field messages and
    // resolves to false when it did not.
    async save() {
      // A typed date that is not a day of the calendar keeps the form from saving (its message is beside it).
      if (window.talvaneDatesInOrder && !window.talvaneDatesInOrder(this.form)) return false;
      const wrong = this.firstLineProblem();
      if (wrong) {
        this.globalEditMode = true;
        setTimeout(() => document.querySelector('[name="items[' + wrong[0] + "]." + wrong[1] + '"]')?.focus(), 10);
        return false;
      }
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
          return false;
        }
        if (answer?.error) {
          const text = answer.error.message ?? "ERROR " + JSON.stringify(answer.error, null, 2);
          this.form.prepend(errorBlock(text));
          return false;
        }
        clearErrors();
        showErrors(answer, this.form);
        return false;
      }
      const answer = await res.json().catch(() => ({}));
      if (!isNew && answer?.data) {
        // Show what the server stored (the number trimmed, amounts in their wire form).
        Object.assign(this.formData, answer.data);
        this.formData.invoice_vat = this.showVatFeature ? "true" : "false";
      }
      clearErrors();
      this.remember();
      return true;
    },

    async submitForm() {
      if (!(await this.save())) return;
      window.localStorage.setItem("invoices_years", String(this.formData.invoice_date ?? "").slice(0, 4));
      window.location.href = "/invoice";
    },

    // Shows the invoice as stored as the PDF the program prints (the browser's PDF viewer, in a
    // window of its own, where the user prints or saves it), or saves it where the user chooses
    // when the browser has no viewer; a changed form is saved first (or nothing is printed).
    async pdfprint() {
      if (!(await savedBeforeOutput())) return undefined;
      const form = window.talvaneInvoiceForm ?? this;
      return showInvoicePdf(form.formData.ID ?? id, pdfFileName(form.formData));
    },
  };
}

// The PDF of stored invoice `id`: in the browser's viewer when it has one, else saved as fileName
// (in the place the user picks, where the browser can ask). A refused print shows the server's
// message.
export async function showInvoicePdf(id, fileName) {
  const address = "/api/v1/invoice/" + id + "/pdf";
  if (navigator.pdfViewerEnabled) {
    // A window of its own without tabs or an address bar (a popup of the program's app window), which
    // the program closes with its own window.
    const width = Math.min(1000, window.screen.availWidth);
    const height = window.screen.availHeight;
    window.open(address + "?inline=1", "_blank", `popup,width=${width},height=${height}`);
    return;
  }
  const res = await fetch(address);
  if (!res.ok) {
    const answer = await res.json().catch(() => ({}));
    window.alert(answer.message ?? "PDF: " + res.status);
    return;
  }
  const pdf = await res.blob();
  if (typeof window.showSaveFilePicker === "function") {
    try {
      const file = await window.showSaveFilePicker({ suggestedName: fileName, types: [{ accept: { "application/pdf": [".pdf"] } }] });
      const out = await file.createWritable();
      await out.write(pdf);
      await out.close();
      return;
    } catch (err) {
      if (err?.name === "AbortError") return; // the user closed the dialog
    }
  }
  const link = document.createElement("a");
  link.href = URL.createObjectURL(pdf);
  link.download = fileName;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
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
  window.talvaneSavedBeforeOutput = savedBeforeOutput;
  document.addEventListener("alpine:init", () => {
    window.Alpine.data("talvaneFormData", invoiceForm);
  });
}
