// Form controller of the customer, product and settings pages: loads the record over the JSON
// API, keeps it in `formData` for the page's fields, saves it and shows the server's answer.
import { clearErrors, showErrors } from "./chunk-RJAIQVGC.js";

export const errorFieldClass = "errorField";

// Blanks a number may carry as thousands separators: space, no-break space, narrow and thin spaces.
const numberBlanks = /[\s\u00a0\u202f\u2009]/g;

// The one reader of every amount, quantity and rate typed in a page. Takes what a Polish user types
// ("2,5", "1 234,50", "12.50", with a no-break space as thousands separator) or a number from the
// server, allows at most `places` decimal places, and answers
//   { empty: true }                            nothing typed,
//   { units, text }                            the value × 10^places as a BigInt, and the wire form
//                                              with a decimal point ("1234.5"),
//   { problem: "format" | "places" }           not a number of zero or more, or too many decimals.
// Digits are never rounded away.
export function readNumber(value, places) {
  if (value === undefined || value === null) return { empty: true };
  const typed = String(value).replace(numberBlanks, "");
  if (typed === "") return { empty: true };
  const m = /^(\d*)(?:[.,](\d*))?$/.exec(typed);
  if (!m || (m[1] === "" && (m[2] ?? "") === "")) return { problem: "format" };
  const whole = m[1] === "" ? "0" : m[1];
  const fraction = (m[2] ?? "").replace(/0+$/, "");
  if (fraction.length > places) return { problem: "places" };
  const units = BigInt(whole) * 10n ** BigInt(places) + BigInt((fraction + "0".repeat(places)).slice(0, places) || "0");
  const integer = whole.replace(/^0+(?=\d)/, "");
  return { units, text: fraction ? integer + "." + fraction : integer };
}

// The field message of a typed number, "" when it reads well (or is empty).
export function numberProblem(value, places) {
  const read = readNumber(value, places);
  if (read.problem === "format") return translated("Wpisz liczbę, np. 12,50");
  if (read.problem === "places") return translated("Najwyżej cyfr po przecinku:") + " " + places;
  return "";
}

// The language of the page: "pl", "en" or "uk".
export function pageLanguage() {
  return typeof document === "undefined" ? "pl" : document.documentElement.lang || "pl";
}

// A stored number ("1234.5", 7) as the user reads and types it: in Polish (and Ukrainian) with a
// decimal comma and blanks between thousands ("1 234,50"), in English with a point ("1234.50").
// `places` pads the decimals (prices: 2); without it the decimals stay as stored. Text that does not
// read as a number comes back unchanged.
export function numberForTyping(value, places) {
  const read = readNumber(value, 20);
  if (read.text === undefined) return value === undefined || value === null ? "" : String(value);
  let [whole, fraction = ""] = read.text.split(".");
  if (places !== undefined && fraction.length < places) fraction = fraction.padEnd(places, "0");
  if (pageLanguage() === "en") return fraction ? whole + "." + fraction : whole;
  whole = whole.replace(/\B(?=(\d{3})+(?!\d))/g, " ");
  return fraction ? whole + "," + fraction : whole;
}

// The one reader of every date typed in a page: day.month.year as Polish users write it
// ("31.12.2026", "1.2.2026"), or the stored form year-month-day ("2026-12-31"). Answers
//   { empty: true }                            nothing typed,
//   { text }                                   the stored form "2026-12-31",
//   { problem: "format" | "day" | "range" }    not a date, a day the month does not have (31.02), a
//                                              year outside 1900-2099.
// A date is never moved to another day.
export function readDate(value) {
  if (value === undefined || value === null) return { empty: true };
  const typed = String(value).trim();
  if (typed === "") return { empty: true };
  const m = /^(\d{1,2})\.(\d{1,2})\.(\d{4})$/.exec(typed) ?? /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(typed);
  if (!m) return { problem: "format" };
  const [year, month, day] = typed.includes("-") ? [m[1], m[2], m[3]].map(Number) : [m[3], m[2], m[1]].map(Number);
  if (month < 1 || month > 12 || day < 1) return { problem: "day" };
  const monthDays = new Date(Date.UTC(year, month, 0)).getUTCDate();
  if (day > monthDays) return { problem: "day" };
  if (year < 1900 || year > 2099) return { problem: "range" };
  const pad = (n) => String(n).padStart(2, "0");
  return { text: year + "-" + pad(month) + "-" + pad(day) };
}

// The field message of a typed date, "" when it reads well (or is empty).
export function dateProblem(value) {
  const read = readDate(value);
  if (read.problem === "format") return translated(pageLanguage() === "en" ? "Wpisz datę jako rrrr-mm-dd" : "Wpisz datę jako dd.mm.rrrr");
  if (read.problem === "day") return translated("Nie ma takiego dnia") + ": " + String(value).trim();
  if (read.problem === "range") return translated("musi być datą od 1900-01-01 do 2099-12-31");
  return "";
}

function translated(text) {
  return typeof window._t === "function" && window.t__ && Object.prototype.hasOwnProperty.call(window.t__, text)
    ? window._t(text)
    : text;
}

export function isEmptyId(id) {
  return id === undefined || id === null || id === "" || id === 0 || id === "0";
}

// Drops what the server must not receive: empty texts, null, absent values, 0, false and empty
// lists (anything loosely equal to "" or null), and the fields the server computes itself.
export function cleanData(data) {
  const clean = {};
  for (const [key, value] of Object.entries(data ?? {})) {
    if (value == "" || value == null) continue;
    clean[key] = value;
  }
  for (const key of ["ID", "subtotal", "vat", "total"]) delete clean[key];
  return clean;
}

// The class binding of a field element: "required" when its label names a required field.
export function requiredBinding(el, requiredFields) {
  const label = el instanceof Element ? el.querySelector("label") : null;
  const name = label?.getAttribute("for");
  if (name && requiredFields.includes(name)) {
    return {
      ":class"() {
        return "required";
      },
    };
  }
  return {};
}

// Registers the component `talvaneFormData` (model, id). Call once, before Alpine starts.
export function start(options = {}, settings = {}) {
  const extra = { ...options };
  let seed = extra.formData ?? {};
  delete extra.formData;
  const conf = { noRedirect: false, requiredFields: [], ...settings };

  document.addEventListener("alpine:init", () => {
    window.Alpine.data("talvaneFormData", (model, id) => {
      // Only the first form of the page starts from the given data.
      const formData = seed;
      seed = {};
      const emptyId = isEmptyId(id);
      // The values as loaded: a text or a flag the user empties is sent empty, so that it is emptied.
      let loaded = {};
      return {
        form: document.querySelector("form"),
        // A record that is only ever edited (the settings) shows its fields at once.
        globalEditMode: emptyId || Boolean(conf.alwaysEdit),
        postAction: "/api/v1/" + model + "/" + (emptyId ? "" : id),
        formData,
        elementbind(el) {
          return requiredBinding(el instanceof Element ? el : this.$el, conf.requiredFields ?? []);
        },
        ...extra,

        init() {
          return this.loadData();
        },

        async loadData() {
          if (!emptyId) {
            const res = await fetch("/api/v1/" + model + "/" + id);
            if (!res.ok) {
              console.error("An error has occured: " + res.status);
              return;
            }
            const body = await res.json();
            loaded = { ...(body.data ?? {}) };
            Object.assign(this.formData, body.data ?? {});
          }
          setTimeout(() => window.attachPicker?.(".datePicker"), 5);
          // The first of these fields still empty takes the focus (the profile's NIP, name, address).
          if (conf.focusFirstEmpty && document.getElementById("profileFirst")) {
            setTimeout(() => {
              const empty = conf.focusFirstEmpty.find((key) => !String(this.formData[key] ?? "").trim());
              if (empty) this.form.querySelector('[name="' + empty + '"]')?.focus();
            }, 10);
          }
        },

        // The message of each amount field (conf.amountFields: key → decimal places) as typed.
        amountProblem(key) {
          const places = (conf.amountFields ?? {})[key];
          return places === undefined ? "" : numberProblem(this.formData[key], places);
        },

        cleanDataBeforeSend(data) {
          const clean = cleanData(data);
          // What was loaded and is now emptied goes as empty (else the server would keep it).
          if (!emptyId) {
            for (const [key, value] of Object.entries(data ?? {})) {
              if (key in clean) continue;
              if (value === "" && typeof loaded[key] === "string" && loaded[key] !== "") clean[key] = "";
              if (value === false && loaded[key] === true) clean[key] = false;
            }
          }
          // Amounts go in the wire form, read by the one reader: "12,50" -> "12.5".
          for (const key of Object.keys(conf.amountFields ?? {})) {
            const read = readNumber(clean[key], conf.amountFields[key]);
            if (read.text !== undefined) clean[key] = read.text;
          }
          console.log(JSON.stringify(clean, null, 2));
          return clean;
        },

        async submitForm() {
          if (window.talvaneDatesInOrder && !window.talvaneDatesInOrder(this.form)) return;
          const wrong = Object.keys(conf.amountFields ?? {}).find((key) => this.amountProblem(key));
          if (wrong) {
            document.querySelector('[name="' + wrong + '"]')?.focus();
            return;
          }
          const data = this.cleanDataBeforeSend(this.formData);
          const res = await fetch(this.postAction, {
            method: "POST",
            headers: { "Content-Type": "application/json" },
            body: JSON.stringify(data),
          });
          if (!res.ok) {
            let body;
            try {
              body = await res.json();
            } catch {
              return; // a plain-text answer carries nothing to show
            }
            if (body?.error) {
              window.talvaneShowMessage("warn", JSON.stringify(body.error, null, 2));
              return;
            }
            clearErrors();
            showErrors(body, this.form);
            return;
          }
          if (conf.noRedirect) {
            if (conf.messageSuccess) window.talvaneShowMessage("success", conf.messageSuccess);
            return;
          }
          let to = "/" + model + (emptyId ? "" : "/" + id);
          if (conf.messageSuccess) to += "?msgok=" + encodeURIComponent(conf.messageSuccess);
          window.location.href = to;
        },
      };
    });
  });
}
