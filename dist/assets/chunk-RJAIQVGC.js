// Field messages for a refused save: turns the server's list of failed validation rules into
// red message blocks next to the form fields. Shared by the record forms and the invoice form.

const errorFieldClass = "errorField";

// The first field with an error takes the focus, once per page load.
let focusedOnce = false;

// Removes every message block left from an earlier save.
export function clearErrors() {
  document.querySelectorAll("." + errorFieldClass).forEach((el) => el.remove());
}

// A red message block; "|" in the message starts a new line. The message is set as text, so
// values typed by the user and echoed back by the server are never read as markup.
export function errorBlock(message, id) {
  const block = document.createElement("div");
  block.className = errorFieldClass;
  if (id) block.id = id;
  fillMessage(block, message);
  return block;
}

function fillMessage(el, message) {
  el.replaceChildren();
  String(message)
    .split("|")
    .forEach((part, i) => {
      if (i > 0) el.appendChild(document.createElement("br"));
      el.appendChild(document.createTextNode(part));
    });
}

// "CAddress1" -> "c_address_1", "ProductName" -> "product_name".
export function snakeCase(name) {
  return String(name)
    .replace(/[A-Z0-9]/g, (c) => "_" + c.toLowerCase())
    .replace(/^_+|_+$/g, "");
}

// The form field name of a failure's record path:
// "Invoice.MeNip" -> "me_nip", "Invoice.Items[0].ProductName" -> "items[0].product_name".
export function fieldKey(field) {
  const path = String(field);
  if (path.includes("[")) {
    const rest = path.slice(path.indexOf(".") + 1);
    const m = /^([^[]*)\[([^\]]*)\]\.(.*)$/.exec(rest);
    if (m) return m[1].toLowerCase() + "[" + m[2] + "]." + snakeCase(m[3]);
    return snakeCase(rest);
  }
  return snakeCase(path.split(".")[1] ?? path);
}

// "1234.5" -> "1 234,50 zł" (the money of the pages).
function formatAmount(value) {
  const n = Number(value);
  if (value === "" || value === null || value === undefined || Number.isNaN(n)) return String(value ?? "");
  return new Intl.NumberFormat("pl-PL", { style: "currency", currency: "PLN" }).format(n);
}

function t(key) {
  return typeof window._t === "function" ? window._t(key) : key;
}

// The text shown for one failure; `form` receives the note about a rule without a message.
export function failureMessage(failure, label, form) {
  const pole = label ? t("Pole") + " " + label + " " : t("Pole") + " ";
  switch (failure.validation) {
    case "required":
    case "required_if":
      return pole + t("jest wymagane") + ".";
    case "unique_invoice_number_by_year":
      return t("Ten numer faktury już istnieje") + ".";
    case "email":
      return pole + t("niepoprawny email") + ".";
    case "duepaymentdays":
      return pole + t("jest wymagane lub wybierz zapłacone") + ".";
    case "min":
      return pole + t("musi mieć przynajmniej znaków") + ": " + failure.value;
    case "numeric":
    case "type":
      return pole + t("musi być liczbą") + ".";
    case "gt":
    case "amount_gt":
      return pole + t("musi być większe niż") + " " + failure.value + ".";
    case "amount_gte":
      return pole + t("nie może być mniejsze niż") + " " + failure.value + ".";
    case "amount_lt":
      return pole + t("musi być mniejsze niż") + " " + failure.value + ".";
    case "amount_lte":
      return pole + t("nie może być większe niż") + " " + failure.value + ".";
    case "max_total":
      return pole + t("nie może przekroczyć kwoty do zapłaty") + ": " + formatAmount(failure.value) + ".";
    case "max":
      return pole + t("może mieć najwyżej znaków:") + " " + failure.value + ".";
    case "oneof":
    case "unique":
      return pole + t("niepoprawna wartość") + ".";
    case "no_change":
      return t("Korekta niczego nie zmienia") + ".";
    case "issued":
      return t("Faktura nie została wystawiona") + ".";
    case "correction":
      return t("Wpłaty zapisuje się na fakturze korygowanej") + ".";
    case "proforma":
      return t("Wpłaty zapisuje się na fakturze wystawionej z proformy") + ".";
    case "decimals":
      return pole + t("Najwyżej cyfr po przecinku:") + " " + failure.value + ".";
    case "nip":
    case "buyer_nip":
      return pole + t("niepoprawny NIP") + ".";
    case "printable":
      return pole + t("zawiera niedozwolone znaki sterujące") + ".";
    case "bank_account":
      return pole + t("niepoprawny numer rachunku") + ".";
    case "numbering":
      return pole + t("niepoprawny wzór numeracji") + ".";
    case "regon":
      return pole + t("musi mieć 9 albo 14 cyfr z poprawną cyfrą kontrolną") + ".";
    case "krs":
      return pole + t("musi mieć 10 cyfr") + ".";
    case "bdo":
      return pole + t("może mieć najwyżej 9 cyfr") + ".";
    case "period":
      return t("Okres sprzedaży wymaga obu dat, pierwszej nie późniejszej niż ostatnia") + ".";
    case "currency":
      return pole + t("nieznana waluta") + ".";
    case "payment_days":
      return pole + t("musi być liczbą dni od 0 do 365") + ".";
    case "payment_type":
    case "exemption_kind":
    // A line id that is not a live line of this invoice (the page was left open while it changed).
    case "own_line":
      return pole + t("niepoprawna wartość") + ".";
    // A value the server could not read at all (the body did not decode).
    case "number":
      return pole + t("musi być liczbą mniejszą niż 10^15") + ".";
    case "date":
      return pole + t("musi być datą od 1900-01-01 do 2099-12-31") + ".";
    case "utf8":
      return pole + t("zawiera znaki, których nie można odczytać") + ".";
    case "decode":
    case "json":
    case "depth":
      return pole + t("ma wartość, której nie można odczytać") + ".";
    default:
      if (form) {
        form.prepend(document.createTextNode("Validation not defined: " + JSON.stringify(failure, null, 2) + ":"));
      }
      return (
        "VALIDATOR FOR " + failure.validation + " IS NOT DEFINED (VALIDATOR.JS): " + t("Pole") + " " + label
      );
  }
}

// The name of a field as the page shows it to the user, in the user's language: the field's own
// data-label, its label, the head of its table column, or its placeholder; null when it has none.
export function fieldLabel(el) {
  const named = el.closest("[data-label]")?.dataset.label;
  if (named) return named;
  const label = el.labels?.[0] ?? el.closest("label") ?? el.parentElement?.querySelector("label");
  if (label) return label.textContent.trim().replace(/:$/, "").trim();
  const cell = el.closest("td");
  const table = cell?.closest("table");
  if (cell && table) {
    const head = table.querySelectorAll("thead th")[cell.cellIndex];
    const text = head?.textContent.trim();
    if (text) return text;
  }
  const placeholder = el.getAttribute("placeholder")?.replace(/\.+$/, "").trim();
  return placeholder || null;
}

// Shows each failure of a validation report beside its field, in the report's order.
export function showErrors(report, form) {
  for (const failure of report?.errors ?? []) {
    if (!failure || !failure.field) {
      form.prepend(errorBlock("ERROR " + JSON.stringify(failure, null, 2)));
      continue;
    }
    const key = fieldKey(failure.field);
    const selector = '*[name="' + CSS.escape(key) + '"]';
    const el = document.querySelector(selector);
    let label = "";
    if (!el) {
      console.warn("No field named " + key + " for the message of " + failure.field);
    } else {
      if (!focusedOnce) {
        el.focus();
        focusedOnce = true;
      }
      const found = fieldLabel(el);
      if (found === null) console.warn("No label for the field " + key);
      else label = found;
    }
    const message = failureMessage(failure, label, form);
    const blockName = key.replace(/[[\].]/g, "_") + "_error";
    const named = document.querySelector('*[name="' + CSS.escape(blockName) + '"]');
    if (named) {
      fillMessage(named, message);
    } else if (el) {
      el.parentElement.appendChild(errorBlock(message, blockName));
    } else {
      form.prepend(
        errorBlock('Field *[name="' + key + '"] does not exists[1]. Correct form|' + message)
      );
    }
  }
}
