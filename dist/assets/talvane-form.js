// Form controller of the customer, product and settings pages: loads the record over the JSON
// API, keeps it in `formData` for the page's fields, saves it and shows the server's answer.
import { clearErrors, showErrors } from "./chunk-RJAIQVGC.js";

export const errorFieldClass = "errorField";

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
      return {
        form: document.querySelector("form"),
        globalEditMode: emptyId,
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
            Object.assign(this.formData, body.data ?? {});
          }
          setTimeout(() => window.attachPicker?.(".datePicker"), 5);
        },

        cleanDataBeforeSend(data) {
          const clean = cleanData(data);
          console.log(JSON.stringify(clean, null, 2));
          return clean;
        },

        async submitForm() {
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
