import { errorBlock } from "./chunk-RJAIQVGC.js";
import { dateProblem, pageLanguage, readDate } from "./talvane-form.js";

// Shared page behaviour: Enter moves to the next field, the display directives for money, dates
// and VAT rates, the date picker and the message box.

// Amounts in Polish notation: 1234.5 -> "1234,50 zł". "-" and anything that is not a number
// show "-"; an empty text and null count as 0. x-money="[amount, currency]" shows it in a currency.
// Made once: a list of thousands of rows formats each amount and date with them.
const moneyFormat = new Intl.NumberFormat("pl-PL", { style: "currency", currency: "PLN" });
const dateFormat = new Intl.DateTimeFormat("pl");

const moneyFormats = new Map([["PLN", moneyFormat]]);

// An amount in a currency (ISO code): "EUR" -> "1 234,50 €". The złoty when none is named.
export function formatMoney(value, currency = "PLN") {
  if (Array.isArray(value)) return formatMoney(value[0], value[1] || "PLN");
  if (value === "-") return "-";
  const n = value === "" || value === null ? 0 : Number(value);
  if (typeof value === "object" && value !== null) return "-";
  if (Number.isNaN(n)) return "-";
  let format = moneyFormats.get(currency);
  if (!format) {
    try {
      format = new Intl.NumberFormat("pl-PL", { style: "currency", currency });
    } catch {
      format = moneyFormat;
    }
    moneyFormats.set(currency, format);
  }
  return format.format(n);
}

// A stored date (YYYY-MM-DD) as the Polish short date: "2024-03-05" -> "5.03.2024".
export function formatDate(value) {
  if (value === "-" || value === "" || value === null || value === undefined) return "-";
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(String(value));
  // The calendar date as written, not the UTC midnight shifted into the local zone.
  const date = m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])) : new Date(value);
  if (Number.isNaN(date.getTime())) return "-";
  return dateFormat.format(date);
}

// A VAT rate for display: "23" -> "23 %", 8.5 -> "8,5 %", "zw" stays "zw".
export function formatVat(value) {
  if (value === "-" || value === "" || value === null || value === undefined) return "-";
  if (value === "zw") return "zw";
  const shown = typeof value === "number" ? value.toLocaleString("pl") : String(value);
  return shown + " %";
}

function textDirective(format) {
  return (el, { expression }, { evaluateLater, effect }) => {
    const read = evaluateLater(expression);
    effect(() => {
      read((value) => {
        el.textContent = format(value);
      });
    });
  };
}

// The list's search looks for amounts and dates as the rows show them.
window.talvaneFormat = { money: formatMoney, date: formatDate };

document.addEventListener("alpine:init", () => {
  window.Alpine.directive("money", textDirective(formatMoney));
  window.Alpine.directive("date-format", textDirective(formatDate));
  window.Alpine.directive("vat", textDirective(formatVat));
});

// The fields Enter moves between: visible, enabled inputs, choices and text areas that Tab reaches,
// past tick boxes (a line's "zw" sits between its price and its rate; Tab reaches it). Buttons are
// never among them: Enter must not land on a "Usuń" that a second Enter would press.
function isField(el) {
  if (!(el instanceof HTMLInputElement || el instanceof HTMLSelectElement || el instanceof HTMLTextAreaElement)) return false;
  if (el.disabled || el.tabIndex < 0 || ["hidden", "checkbox", "radio"].includes(el.type)) return false;
  return el.getClientRects().length > 0;
}

// Text a field holds that a user replaces rather than extends: what is typed into a field entered by
// Enter or Tab replaces it (a prefilled quantity "1" followed by "3" is 3, not 13).
function selectsOnEntry(el) {
  return el instanceof HTMLInputElement && ["text", "search", "tel", "email", "number", "url", ""].includes(el.type);
}

// Enter in a field moves to the next field of its form instead of submitting the form, and selects
// what that field holds. Enter on a button that deletes (data-delete) does nothing: deleting takes
// a click or the space bar.
document.addEventListener("keydown", (event) => {
  if (event.key !== "Enter" || event.isComposing) return;
  const target = event.target;
  if (target instanceof HTMLElement && target.closest("[data-delete]")) {
    event.preventDefault();
    return;
  }
  if (!(target instanceof HTMLInputElement)) return;
  event.preventDefault();
  const form = target.form;
  if (!form) return;
  const elements = Array.from(form.elements);
  const next = elements.slice(elements.indexOf(target) + 1).find(isField);
  if (!next) return;
  next.focus();
  if (selectsOnEntry(next)) next.select();
});

// Tab into a text field selects its text too, whatever the browser does by itself.
let tabbing = false;
document.addEventListener("keydown", (event) => {
  if (event.key === "Tab") tabbing = true;
}, true);
document.addEventListener("keyup", () => {
  tabbing = false;
}, true);
document.addEventListener("focusin", (event) => {
  if (tabbing && selectsOnEntry(event.target)) event.target.select();
});

// Date fields: the visible field shows and takes the date as the page's language writes it
// (dd.mm.rrrr in Polish, yyyy-mm-dd in English), the bound field keeps the stored form
// year-month-day. What is typed is read by the one date reader (readDate): a day the month does not
// have (31.02.2026) is never moved to another day (the picker's own reader would make it 3.03.2026):
// the typed text stays, its message shows beside the field and the form refuses to save
// (datesInOrder) until it is mended.
export function attachPicker(selector) {
  if (!window.flatpickr) return;
  const english = pageLanguage() === "en";
  const locale = english ? window.flatpickr.l10ns.default : window.flatpickr.l10ns.pl ?? window.flatpickr.l10ns.default;
  for (const input of document.querySelectorAll(selector)) {
    if (input._flatpickr) continue;
    window.flatpickr(input, {
      altInput: true,
      altFormat: english ? "Y-m-d" : "d.m.Y",
      // Never empty: the picker would add its own classes, "datePicker" among them.
      altInputClass: input.className.replace("datePicker", "").trim() || " ",
      allowInput: true,
      dateFormat: "Y-m-d",
      locale,
      parseDate(text) {
        const read = readDate(text);
        if (read.text === undefined) return undefined;
        const [y, m, d] = read.text.split("-").map(Number);
        return new Date(y, m - 1, d);
      },
      onReady(_dates, _text, picker) {
        guardTyping(picker);
      },
    });
  }
}

function guardTyping(picker) {
  const visible = picker.altInput;
  if (!visible) return;
  visible.className = visible.className.trim();
  visible.setAttribute("placeholder", pageLanguage() === "en" ? "yyyy-mm-dd" : "dd.mm.rrrr");
  if (picker.input.id) {
    // The label names the field the user types into.
    visible.id = picker.input.id;
    picker.input.removeAttribute("id");
  }
  // Leaving the field by the keyboard closes the calendar, which would otherwise cover the next fields.
  visible.addEventListener("blur", (event) => {
    if (!picker.calendarContainer?.contains(event.relatedTarget)) picker.close();
  });
  if (picker.input.title) visible.title = picker.input.title;
  if (picker.input.dataset.label) visible.dataset.label = picker.input.dataset.label;
  const setDate = picker.setDate;
  picker.setDate = (date, triggerChange, format) => {
    // Typed text (the picker passes the visible field's format with it) goes through the one reader.
    if (typeof date === "string" && format === picker.config.altFormat) {
      const problem = dateProblem(date);
      markDate(picker, problem);
      if (problem) return undefined;
      const read = readDate(date);
      return setDate(read.text ?? "", triggerChange, "Y-m-d");
    }
    if (typeof date === "string" && date !== "") markDate(picker, "");
    return setDate(date, triggerChange, format);
  };
}

function markDate(picker, problem) {
  const name = picker.input.name;
  const blockId = name.replace(/[[\].]/g, "_") + "_error";
  document.getElementById(blockId)?.remove();
  if (problem) {
    picker.input.dataset.dateProblem = problem;
    picker.altInput.setAttribute("aria-invalid", "true");
    picker.altInput.after(errorBlock(problem, blockId));
  } else {
    delete picker.input.dataset.dateProblem;
    picker.altInput.removeAttribute("aria-invalid");
  }
}

// True when every date field inside `root` holds a readable date; otherwise the first one that does
// not takes the focus (its message is already beside it).
export function datesInOrder(root = document) {
  const wrong = root.querySelector("[data-date-problem]");
  if (!wrong) return true;
  (wrong._flatpickr?.altInput ?? wrong).focus();
  return false;
}

// Replaces every message box of the page with one box of the given kind ("success", "warn")
// right after the page's first form. The message is markup.
export function talvaneShowMessage(kind, message) {
  document.querySelectorAll(".alert").forEach((el) => el.remove());
  const box = document.createElement("div");
  box.classList.add("alert", "alert-" + kind);
  box.innerHTML = message;
  const form = document.querySelector("form");
  if (form) form.after(box);
  else document.body.prepend(box);
}

window.attachPicker = attachPicker;
window.talvaneDatesInOrder = datesInOrder;
window.talvaneShowMessage = talvaneShowMessage;

// A database that cannot serve (disk full, read-only, damaged file) answers 503 {"message"} to any
// call; whatever script made the call, the message is shown at the top of the page, as text.
function showStorageProblem(message) {
  let box = document.getElementById("storage-problem");
  if (!box) {
    box = document.createElement("div");
    box.id = "storage-problem";
    box.className = "alert alert-danger";
    box.setAttribute("role", "alert");
    (document.querySelector(".container") ?? document.body).prepend(box);
  }
  box.textContent = message;
}

const plainFetch = window.fetch.bind(window);
window.fetch = async (...args) => {
  const res = await plainFetch(...args);
  if (res.status === 503) {
    res
      .clone()
      .json()
      .then((body) => {
        if (typeof body?.message === "string") showStorageProblem(body.message);
      })
      .catch(() => {});
  }
  return res;
};
