// What the seller's profile adds to the invoice page: a new invoice takes the seller from the profile
// and (like a copy) the next number; the buyer's data come from the VAT white list on request; a
// warning shows when a large invoice names a seller's account missing from the white list; and a
// stored invoice can be marked issued and given payments.

import { clearErrors, showErrors } from "./chunk-RJAIQVGC.js";
import { numberProblem, readNumber } from "./talvane-form.js";

// Large amounts must be paid to an account on the white list for the buyer to deduct the costs.
export const whiteListThreshold = 15000;

// Taken from the profile into a new invoice: invoice key -> profile key.
const sellerFromProfile = {
  me_name: "name", me_postcode: "postcode", me_town: "town", me_address_1: "address_1",
  me_address_2: "address_2", me_country: "country", me_nip: "nip", me_phone: "phone", me_email: "email",
  me_bank: "bank", me_account: "account", invoice_town: "invoice_town",
  payment_type: "default_payment_type", due_payment_days: "default_payment_days",
};

function hasValue(value) {
  return value !== undefined && value !== null && value !== "";
}

async function json(url, options) {
  const res = await fetch(url, options);
  let body = null;
  try {
    body = await res.json();
  } catch {
    body = null;
  }
  return { ok: res.ok, status: res.status, body };
}

// A message box with the text set as text (the server's texts are never read as markup).
export function showNote(kind, text) {
  document.querySelectorAll(".alert.talvane-note").forEach((el) => el.remove());
  const box = document.createElement("div");
  box.className = "alert talvane-note alert-" + kind;
  box.textContent = text;
  const form = document.querySelector("form");
  if (form) form.before(box);
  else document.body.prepend(box);
  return box;
}

// The seller of the profile, once the profile names one (it has a NIP); an empty object otherwise,
// so that a seller copied from the newest invoice stays.
export function sellerOf(profile) {
  if (!hasValue(profile?.nip)) return {};
  const seller = {};
  for (const [key, from] of Object.entries(sellerFromProfile)) {
    if (hasValue(profile[from])) seller[key] = String(profile[from]);
  }
  return seller;
}

// Fills a new invoice (or a copy) before the user sees it: the seller from the profile (not for a
// copy, which keeps its own), and the next number for its issue date.
export async function fillNewInvoice(formData, { duplicate = false } = {}) {
  try {
    if (!duplicate) {
      const profile = await json("/api/v1/settings/1");
      if (profile.ok) Object.assign(formData, sellerOf(profile.body?.data));
    }
    await nextNumber(formData);
  } catch (err) {
    console.error(err);
  }
}

// Puts the next number of the document's kind (each kind a series of its own) for its issue date.
export async function nextNumber(formData) {
  const query = new URLSearchParams();
  if (hasValue(formData.invoice_date)) query.set("date", formData.invoice_date);
  if (hasValue(formData.kind)) query.set("kind", formData.kind);
  const next = await json("/api/v1/invoice/next-number?" + query.toString());
  if (next.ok && hasValue(next.body?.invoice_number)) formData.invoice_number = next.body.invoice_number;
}

function digits(text) {
  return String(text ?? "").replace(/\D/g, "");
}

// The white list's entry of a NIP: {ok, status, body}.
export function lookUpNip(nip) {
  return json("/api/v1/lookup/nip/" + encodeURIComponent(digits(nip)));
}

// Fills the buyer fields from the white list's entry of the buyer's NIP, or says why it cannot.
export async function lookUpBuyer(formData) {
  let answer;
  try {
    answer = await lookUpNip(formData.c_nip);
  } catch (err) {
    showNote("warning", String(err));
    return false;
  }
  if (!answer.ok) {
    const message = answer.body?.message ?? (typeof window._t === "function" ? window._t("niepoprawny NIP") : "NIP");
    showNote("warning", message);
    return false;
  }
  const entry = answer.body;
  formData.c_name = entry.name;
  formData.c_address_1 = entry.address_1;
  formData.c_postcode = entry.postcode;
  formData.c_town = entry.town;
  formData.c_nip = digits(formData.c_nip);
  if (!hasValue(formData.c_country)) formData.c_country = "PL";
  return true;
}

// Whether the seller's account must be looked for on the white list: a gross above the threshold
// paid by transfer to a named account.
export function needsAccountCheck(gross, account) {
  return Number(gross) > whiteListThreshold && digits(account).length > 0;
}

// The warning beside the invoice: shown while the seller's account is missing from the white
// list's accounts of the seller's NIP for a large gross. Answers are kept per NIP.
function sellerAccountCheck() {
  const cache = new Map();
  return {
    warning: false,
    async check(nip, account, gross) {
      if (!needsAccountCheck(gross, account) || !hasValue(nip)) {
        this.warning = false;
        return;
      }
      const key = digits(nip);
      if (!cache.has(key)) cache.set(key, lookUpNip(key).catch(() => ({ ok: false })));
      const answer = await cache.get(key);
      if (!answer.ok) {
        this.warning = false; // nothing known: nothing to warn about
        return;
      }
      const accounts = (answer.body?.accounts ?? []).map(digits);
      this.warning = !accounts.includes(digits(account).slice(-26));
    },
  };
}

// The issue mark and the payments of a stored invoice. The amount is typed as Polish users do
// ("2 000,00") and read by the one number reader; the date by the one date reader.
function invoiceStatus(id) {
  return {
    invoice: {},
    amount: "",
    date: "",
    // The number of the proforma this invoice was made from, or of the invoice made from this proforma.
    linkedNumber: "",
    async init() {
      const answer = await json("/api/v1/invoice/" + id);
      if (answer.ok) this.invoice = answer.body?.data ?? {};
      // A proforma never reaches KSeF: the page offers no KSeF document of it.
      if (this.invoice.kind === "PRO") document.getElementById("buttonksef")?.setAttribute("hidden", "");
      const linked = this.invoice.made_invoice_id ?? this.invoice.proforma_id;
      if (linked) {
        const other = await json("/api/v1/invoice/" + linked);
        if (other.ok) this.linkedNumber = other.body?.data?.invoice_number ?? "";
      }
      this.$nextTick(() => window.attachPicker?.("#paymentBox .datePicker"));
    },
    // "Wystaw fakturę": the invoice made from this proforma (what the form shows, saved first), opened
    // in the editor; a refusal is shown as the server words it.
    async invoiceFromProforma() {
      if (window.talvaneSavedBeforeOutput && !(await window.talvaneSavedBeforeOutput())) return;
      const answer = await json("/api/v1/invoice/" + id + "/from-proforma", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ kind: "VAT" }),
      });
      if (answer.ok && answer.body?.data?.ID) {
        window.location.href = "/invoice/" + answer.body.data.ID;
        return;
      }
      showNote("warning", answer.body?.message ?? answer.body?.error?.message ?? String(answer.status));
    },
    get amountProblem() {
      return numberProblem(this.amount, 2);
    },
    async issue() {
      const answer = await json("/api/v1/invoice/" + id + "/issue", { method: "POST" });
      if (answer.ok) this.invoice = answer.body.data;
    },
    async pay() {
      const box = document.getElementById("paymentBox");
      clearErrors();
      if (this.amountProblem) {
        box?.querySelector('[name="paid_amount"]')?.focus();
        return;
      }
      if (box && window.talvaneDatesInOrder && !window.talvaneDatesInOrder(box)) return;
      const body = {};
      const read = readNumber(this.amount, 2);
      if (read.text !== undefined) body.paid_amount = read.text;
      if (hasValue(this.date)) body.paid_date = this.date;
      const answer = await json("/api/v1/invoice/" + id + "/payment", {
        method: "PUT",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(body),
      });
      if (answer.ok) {
        this.invoice = answer.body.data;
        this.amount = "";
        return;
      }
      if (Array.isArray(answer.body?.errors)) {
        showErrors(answer.body, box ?? document.body);
        return;
      }
      showNote("warning", answer.body?.message ?? String(answer.status));
    },
  };
}

document.addEventListener("alpine:init", () => {
  window.Alpine.data("sellerAccountCheck", sellerAccountCheck);
  window.Alpine.data("invoiceStatus", invoiceStatus);
});
window.talvaneLookUpBuyer = lookUpBuyer;
window.talvaneNextNumber = nextNumber;
