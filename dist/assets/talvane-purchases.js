// The received (purchase) invoices' pages (views/purchases.html, views/purchase.html): the list with
// what is owed, the download of every new invoice from KSeF in the background with its progress, and
// the look-up of an invoice in KSeF by its number, and the view of one invoice, whose
// data is shown as text only, with the user's own fields. Amounts and dates are typed as the page's
// language writes them ("1 234,50", 31.12.2026) and read by the one number and date readers.
import { dateProblem, numberForTyping, numberProblem, readDate, readNumber } from "./talvane-form.js";

// The page's messages in the user's language, from the data attributes of the component's root.
function texts(el) {
  return el?.dataset ?? {};
}

async function answerOf(res) {
  try {
    return await res.json();
  } catch {
    return null;
  }
}

export function purchaseList() {
  return {
    records: [],
    owed: "0",
    years: [],
    year: "",
    search: "",
    ksefNumber: "",
    message: "",
    busy: false,
    loaded: false,
    syncing: false,
    syncText: "",
    async init() {
      const thisYear = new Date().getFullYear();
      for (let y = thisYear; y >= thisYear - 5; y--) this.years.push(String(y));
      await this.load();
      // A download started before the page was opened (or before a reload) is followed here.
      await this.follow(false);
    },
    // The progress in words: running with what it kept so far (and KSeF's wait), or how it ended.
    describe(p) {
      const t = texts(this.$root);
      if (p.running) {
        let text = (t.syncRunning ?? "").replace("%d", String(p.kept ?? 0));
        if (p.wait_seconds > 0) text += " · " + (t.syncWait ?? "").replace("%d", String(p.wait_seconds));
        return text;
      }
      if (!p.finished_at) return "";
      let text = p.error
        ? (t.syncStopped ?? "").replace("%s", p.error)
        : (t.syncDone ?? "").replace("%d", String(p.kept ?? 0));
      if (Array.isArray(p.unmatched_sales) && p.unmatched_sales.length > 0)
        text += " · " + (t.syncUnmatched ?? "").replace("%s", p.unmatched_sales.join(", "));
      return text;
    },
    // Reads the progress until the download ends; `reload`: the list is read again at its end.
    async follow(reload) {
      for (;;) {
        let body;
        try {
          body = await answerOf(await fetch("/api/v1/purchase/sync"));
        } catch {
          this.syncText = texts(this.$root).noConnection;
          this.syncing = false;
          return;
        }
        const p = body?.data ?? {};
        this.syncText = this.describe(p);
        this.syncing = Boolean(p.running);
        if (!p.running) break;
        reload = true;
        await new Promise((resolve) => setTimeout(resolve, 1000));
      }
      if (reload) await this.load();
    },
    async sync() {
      if (this.syncing) return;
      this.syncing = true;
      let res;
      try {
        res = await fetch("/api/v1/purchase/sync", {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: "{}",
        });
      } catch {
        this.syncText = texts(this.$root).noConnection;
        this.syncing = false;
        return;
      }
      const body = await answerOf(res);
      if (res.status !== 202 && res.status !== 409) {
        this.syncText = body?.message ?? String(res.status);
        this.syncing = false;
        return;
      }
      await this.follow(true);
    },
    async load() {
      const res = await fetch("/api/v1/purchase" + (this.year ? "?year=" + this.year : ""));
      const body = await answerOf(res);
      this.records = Array.isArray(body?.data) ? body.data : [];
      this.owed = body?.owed ?? "0";
      this.loaded = true;
    },
    shown() {
      const words = this.search.trim().toLowerCase().split(/\s+/).filter(Boolean);
      if (words.length === 0) return this.records;
      return this.records.filter((r) => {
        const text = [r.number, r.seller_name, r.seller_nip, r.ksef_number, r.read_error].join(" ").toLowerCase();
        return words.every((w) => text.includes(w));
      });
    },
    async lookup() {
      this.message = "";
      if (this.ksefNumber.trim() === "") {
        this.message = texts(this.$root).typeNumber;
        return;
      }
      this.busy = true;
      try {
        const res = await fetch("/api/v1/purchase/lookup", {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: JSON.stringify({ ksef_number: this.ksefNumber }),
        });
        const body = await answerOf(res);
        if (res.ok && body?.data?.ID) {
          window.location.assign("/purchase/" + body.data.ID);
          return;
        }
        this.message = res.status === 400 && Array.isArray(body?.errors)
          ? texts(this.$root).badNumber
          : body?.message ?? String(res.status);
      } catch {
        this.message = texts(this.$root).noConnection;
      } finally {
        this.busy = false;
      }
    },
  };
}

export function purchaseView(id) {
  return {
    id,
    invoice: {},
    form: { paid_amount: "", paid_date: "", booked: false, note: "" },
    message: "",
    async init() {
      const res = await fetch("/api/v1/purchase/" + id);
      const body = await answerOf(res);
      if (!res.ok || !body?.data) {
        this.message = texts(this.$root).notFound;
        return;
      }
      this.show(body.data);
    },
    show(invoice) {
      this.invoice = invoice;
      this.form = {
        paid_amount: invoice.paid_amount && invoice.paid_amount !== "0" ? numberForTyping(invoice.paid_amount, 2) : "",
        paid_date: invoice.paid_date ? invoice.paid_date.split("-").reverse().join(".") : "",
        booked: Boolean(invoice.booked),
        note: invoice.note ?? "",
      };
    },
    amountProblem() {
      return numberProblem(this.form.paid_amount, 2);
    },
    dateProblem() {
      return dateProblem(this.form.paid_date);
    },
    async save() {
      this.message = "";
      if (this.amountProblem() || this.dateProblem()) {
        this.message = texts(this.$root).mendFields;
        return;
      }
      const amount = readNumber(this.form.paid_amount, 2);
      const date = readDate(this.form.paid_date);
      let res;
      try {
        res = await fetch("/api/v1/purchase/" + id, {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: JSON.stringify({
            paid_amount: amount.text ?? "0",
            paid_date: date.text ?? null,
            booked: Boolean(this.form.booked),
            note: this.form.note,
          }),
        });
      } catch {
        this.message = texts(this.$root).noConnection;
        return;
      }
      const body = await answerOf(res);
      if (res.ok && body?.data) {
        this.show(body.data);
        this.message = texts(this.$root).saved;
      } else {
        this.message = body?.message ?? String(res.status);
      }
    },
  };
}

document.addEventListener("alpine:init", () => {
  window.Alpine.data("purchaseList", purchaseList);
  window.Alpine.data("purchaseView", purchaseView);
});
