// Shared page behaviour: Enter moves to the next field, the display directives for money, dates
// and VAT rates, the date picker and the message box.

// Amounts in Polish notation: 1234.5 -> "1234,50 zł". "-" and anything that is not a number
// show "-"; an empty text and null count as 0.
// Made once: a list of thousands of rows formats each amount and date with them.
const moneyFormat = new Intl.NumberFormat("pl-PL", { style: "currency", currency: "PLN" });
const dateFormat = new Intl.DateTimeFormat("pl");

export function formatMoney(value) {
  if (value === "-") return "-";
  const n = value === "" || value === null ? 0 : Number(value);
  if (typeof value === "object" && value !== null) return "-";
  if (Number.isNaN(n)) return "-";
  return moneyFormat.format(n);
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

document.addEventListener("alpine:init", () => {
  window.Alpine.directive("money", textDirective(formatMoney));
  window.Alpine.directive("date-format", textDirective(formatDate));
  window.Alpine.directive("vat", textDirective(formatVat));
});

// Enter in a field moves to the next element of its form instead of submitting the form.
document.addEventListener("keydown", (event) => {
  if (event.key !== "Enter") return;
  const input = event.target;
  if (!(input instanceof HTMLInputElement)) return;
  event.preventDefault();
  const form = input.form;
  if (!form) return;
  const elements = Array.from(form.elements);
  const next = elements[elements.indexOf(input) + 1];
  if (next) next.focus();
});

if (window.flatpickr?.l10ns?.pl) window.flatpickr.localize(window.flatpickr.l10ns.pl);

// Date pickers: the visible field shows and takes day.month.year, the bound field keeps the
// stored form year-month-day.
export function attachPicker(selector) {
  if (!window.flatpickr) return;
  window.flatpickr(selector, {
    altInput: true,
    altFormat: "d.m.Y",
    altInputClass: " ",
    allowInput: true,
    dateFormat: "Y-m-d",
    onReady(_dates, _text, picker) {
      if (picker.altInput) picker.altInput.className = "";
    },
  });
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
