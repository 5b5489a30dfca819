// Record lists: loads a model's records from the JSON API, sorts by the clicked column heads,
// narrows the invoice list to one year (remembered in the browser), to a payment state and to a KSeF
// state (drafts among them), keeps the records whose text holds the first two typed words (letters
// with or without their Polish marks), remembers the ticked rows and deletes records after a confirmation.
// Only the rows in view are drawn, with a few screens' worth around them: a year of ten thousand
// invoices draws some sixty rows, and scrolling replaces the rows that leave the view by those that
// enter it. The table keeps the height of all its rows, so the scroll bar and the keyboard's page
// keys move through the whole list, and it tells a screen reader each row's place in the whole.
(() => {
  const yearKey = "invoices_years";
  const overscan = 16; // rows drawn above and below the view
  const firstRows = 40; // rows drawn before their height is known
  const searchTexts = new WeakMap(); // a record → its text for the search
  const matchCache = new WeakMap(); // a list's records → { words, matches }

  // "ID" -> "ASC" -> "DESC" -> "" and round again.
  function nextDirection(current) {
    if (!current) return "ASC";
    if (current === "ASC") return "DESC";
    return "";
  }

  // "invoice_date ASC,c_name DESC": the columns with a direction, in the order they were added.
  function sortText(sortDir) {
    return Object.entries(sortDir)
      .filter(([, dir]) => dir)
      .map(([column, dir]) => column + " " + dir)
      .join(",");
  }

  // Rows of the list that the server could not read are left out of it and named here, as text.
  function showUnreadable(rows) {
    document.getElementById("unreadable-rows")?.remove();
    if (!Array.isArray(rows) || rows.length === 0) return;
    const box = document.createElement("div");
    box.id = "unreadable-rows";
    box.className = "alert alert-warning";
    const t = typeof window._t === "function" ? window._t : (key) => key;
    box.textContent =
      t("Nie można odczytać zapisów") + ": " + rows.map((row) => row.table + " #" + row.id).join(", ");
    (document.querySelector("form") ?? document.body).before(box);
  }

  // The query of a list's request: its sort, its filters and what it asks the server to leave out.
  function listQuery(options, formData, sortDir) {
    const parts = [];
    const sort = sortText(sortDir);
    if (sort) parts.push("sort=" + encodeURIComponent(sort));
    if (options.year && formData.year) parts.push("year=" + encodeURIComponent(formData.year));
    if (options.status && formData.status) parts.push("status=" + encodeURIComponent(formData.status));
    if (options.ksef && formData.ksef) parts.push("ksef=" + encodeURIComponent(formData.ksef));
    if (options.kind && formData.kind) parts.push("kind=" + encodeURIComponent(formData.kind));
    // The list shows only the records' own fields: their lines stay on the server.
    if (options.withoutLines) parts.push("lines=0");
    // Only the keys the rows show: a year of invoices comes as a fraction of its full text.
    if (options.fields) parts.push("fields=" + encodeURIComponent(options.fields));
    return parts.join("&");
  }

  // What a list shows first: the year remembered in the browser, no filter, no sort.
  function firstFormData() {
    return {
      sort: "",
      year: window.localStorage.getItem(yearKey) || new Date().getFullYear(),
      szukaj: "",
      status: "",
      ksef: "",
      kind: "",
    };
  }

  // A list's first request, asked for by the page while it is still being read (before the page's
  // scripts start): the list's own start takes the answer when it asks for the same address.
  const early = new Map(); // address → the fetch's promise
  window.talvaneStartList = (model, options = {}) => {
    let address = "/api/v1/" + model + "/?" + listQuery(options, firstFormData(), {});
    if (options.firstPage) address += "&limit=" + options.firstPage;
    if (!early.has(address)) early.set(address, fetch(address));
  };
  // A list request's JSON answer, or undefined when it fails or is not JSON.
  async function answerOf(address) {
    try {
      const res = await (takeEarly(address) ?? fetch(address));
      if (!res.ok) return undefined;
      return await res.json();
    } catch (err) {
      console.error(err);
      return undefined;
    }
  }

  function takeEarly(address) {
    const relative = address.replace(/^https?:\/\/[^/]+/, "");
    const started = early.get(relative);
    early.delete(relative);
    return started;
  }

  document.addEventListener("alpine:init", () => {
    window.Alpine.data("tableData", (model, id, options = {}) => ({
      model,
      id,
      options: options ?? {},
      sortDir: {},
      formData: { sort: "", year: new Date().getFullYear(), szukaj: "", status: "", ksef: "", kind: "" },
      records: { data: [] },
      allYears: [],
      action: "/api/v1/" + model + "/",
      first: 0, // the first drawn row among the matching records
      count: firstRows, // how many rows are drawn
      rowHeight: 0, // a drawn row's height in pixels, measured once the first rows are drawn
      selected: {}, // the ticked records: ID → true
      asked: 0, // the list requests made, the last one's answer alone is drawn

      // The records in the list's order whose text holds every typed word.
      matches() {
        const data = window.Alpine.raw(Array.isArray(this.records.data) ? this.records.data : []);
        // The first two words count, as typed.
        const words = folded(this.formData.szukaj ?? "")
          .split(/\s+/)
          .filter((word) => word !== "")
          .slice(0, 2);
        const key = words.join(" ");
        const cached = matchCache.get(data);
        if (cached && cached.key === key) return cached.matches;
        const matches =
          words.length === 0
            ? data
            : data.filter((record) => {
                const text = searchText(record, this.options.searchText);
                return words.every((word) => text.includes(word));
              });
        matchCache.set(data, { key, matches });
        return matches;
      },

      // How many rows the list has: the whole list's count while only its first rows are loaded (and
      // nothing is searched), otherwise the matching records.
      rowCount() {
        const loaded = this.matches().length;
        const whole = Number(this.records.count);
        const searched = (this.formData.szukaj ?? "").trim() !== "";
        return !searched && whole > loaded ? whole : loaded;
      },

      // A record's place among the matching ones, counting from 1 (the heading's row is place 1).
      placeOf(record) {
        const matches = this.matches();
        const cached = matchCache.get(window.Alpine.raw(Array.isArray(this.records.data) ? this.records.data : []));
        if (!cached.places) {
          cached.places = new Map();
          matches.forEach((one, i) => cached.places.set(one.ID, i + 2));
        }
        // By the record's ID: a row drawn from the list's first rows keeps its place once the whole
        // list, made of other objects, replaces them.
        return cached.places.get(window.Alpine.raw(record).ID);
      },

      // The records whose rows are drawn.
      shownRecords() {
        return this.matches().slice(this.first, this.first + this.count);
      },

      // The height the rows above and below the drawn ones would take: the drawn rows are moved down
      // by the first part, and the space after the table holds both.
      rowsAbove() {
        return this.first * (this.rowHeight || 0);
      },
      rowsBelow() {
        return Math.max(0, this.rowCount() - this.first - this.count) * (this.rowHeight || 0);
      },

      // Draws the rows that the view shows, with `overscan` rows on each side. The first drawn row
      // is an even one, so the table's stripes stay on their rows while it scrolls.
      placeRows() {
        const body = this.$refs?.rows;
        if (!body) return;
        if (!this.rowHeight) {
          const drawn = body.rows.length;
          if (drawn === 0) return;
          this.rowHeight = Math.max(1, body.offsetHeight / drawn);
        }
        const table = body.closest("table");
        const top = table.getBoundingClientRect().top + (table.tHead?.offsetHeight ?? 0);
        const total = this.matches().length;
        const count = Math.ceil(window.innerHeight / this.rowHeight) + 2 * overscan;
        let first = Math.floor(Math.max(0, -top) / this.rowHeight) - overscan;
        first = Math.max(0, Math.min(first, total - count));
        first -= first % 2;
        if (first !== this.first) this.first = first;
        if (count !== this.count) this.count = count;
      },

      // Places the rows again on every scroll and resize, at most once a frame.
      watchView() {
        let waiting = false;
        const place = () => {
          if (waiting) return;
          waiting = true;
          requestAnimationFrame(() => {
            waiting = false;
            this.placeRows();
          });
        };
        window.addEventListener("scroll", place, { passive: true });
        window.addEventListener("resize", place, { passive: true });
        // Typing in the search box: the matching rows from the top of what the view shows.
        this.$watch("formData.szukaj", () => {
          this.first = 0;
          this.$nextTick(() => this.placeRows());
        });
      },

      // The ticked records' IDs, and ticking all the matching ones at once.
      selectedIds() {
        return Object.keys(this.selected)
          .filter((id) => this.selected[id])
          .map(Number);
      },
      selectMatching(on) {
        const next = { ...this.selected };
        for (const record of this.matches()) {
          if (on) next[record.ID] = true;
          else delete next[record.ID];
        }
        this.selected = next;
      },

      async init() {
        const own = this.$el.getAttribute?.("action");
        if (own && new URL(own, window.location.href).href !== window.location.href) this.action = own;
        this.watchView();

        const stored = window.localStorage.getItem(yearKey);
        if (stored) this.formData.year = stored;
        const answer = await this.submitTable();
        const years = answer?.years;
        if (Array.isArray(years) && !years.includes(Number(this.formData.year))) {
          this.formData.year = years.length > 0 ? years[0] : "";
          await this.submitTable();
        }
      },

      buildQuery() {
        return listQuery(this.options, this.formData, this.sortDir);
      },

      buildActionUrl() {
        return this.action + "?" + this.buildQuery();
      },

      // Loads the list; an answer that fails or is not JSON leaves the table as it was. A list with
      // `options.firstPage` asks first for that many rows (with the whole list's sums and count) and
      // draws them, then asks for the whole list. An answer to a request that a later one replaced
      // (another year chosen meanwhile) is left unused.
      async submitTable() {
        if (this.formData.year) window.localStorage.setItem(yearKey, String(this.formData.year));
        const asked = ++this.asked;
        const address = this.buildActionUrl();
        if (this.options.firstPage) {
          const first = await answerOf(address + "&limit=" + this.options.firstPage);
          if (asked !== this.asked) return undefined;
          if (first) {
            await this.show(first, true);
            if (!(first.count > first.data?.length)) return first;
          }
        }
        const body = await answerOf(address);
        if (asked !== this.asked || !body) return undefined;
        await this.show(body, !this.options.firstPage);
        return body;
      },

      // Draws a list's answer. `fresh`: another list than the one drawn (the first rows of a new
      // request); otherwise the rest of the list drawn, keeping the ticks and the place in view.
      async show(body, fresh) {
        if (fresh) {
          this.first = 0;
          this.count = firstRows;
          this.rowHeight = 0;
          this.selected = {};
        }
        this.records = body;
        this.allYears = body.years ?? [];
        showUnreadable(body.unreadable);
        // The year choice got new options: choose the year again once they are drawn.
        const year = this.formData.year;
        this.formData.year = "";
        await this.$nextTick();
        this.formData.year = year;
        this.placeRows();
      },

      setSort(event) {
        event?.preventDefault?.();
        const link = event?.currentTarget instanceof Element ? event.currentTarget : event?.target?.closest?.("[data-column]");
        const column = link?.dataset?.column;
        if (!column) return undefined;
        if (column === "ID") {
          for (const key of Object.keys(this.sortDir)) if (key !== "ID") delete this.sortDir[key];
        } else {
          delete this.sortDir.ID;
        }
        this.sortDir[column] = nextDirection(this.sortDir[column]);

        document.querySelectorAll(".header [data-column]").forEach((head) => {
          const next = head.nextElementSibling;
          if (next && next.classList.contains("sortArrow")) next.remove();
          const dir = this.sortDir[head.dataset.column];
          if (dir) {
            const arrow = document.createElement("span");
            arrow.className = "sortArrow";
            arrow.textContent = String.fromCharCode(dir === "ASC" ? 8595 : 8593);
            head.after(arrow);
          }
        });
        return this.submitTable();
      },

      url(recordId) {
        return "/" + this.model + "/" + recordId;
      },

      // Deletes the record after the user agrees to `question` (by default a general one).
      async del(recordId, question) {
        const t = typeof window._t === "function" ? window._t : (key) => key;
        if (!window.confirm(question ?? t("Czy na pewno chcesz usunąć?"))) return;
        const res = await fetch("/api/v1/" + this.model + "/" + recordId, { method: "DELETE" });
        if (res.ok) {
          window.location.href = "/" + this.model;
          return;
        }
        let answer = null;
        try {
          answer = await res.json();
        } catch {
          answer = null;
        }
        console.log("There was an error during delete of record '" + this.model + "'", JSON.stringify(answer));
      },
    }));
  });

  // Text for the search: lower case, and letters without their marks ("Żółć" -> "zolc"; ł has no
  // mark to drop, so it is mapped), so that a search typed without Polish letters finds them.
  function folded(text) {
    return String(text)
      .toLowerCase()
      .normalize("NFD")
      .replace(/[\u0300-\u036f]/g, "")
      .replace(/ł/g, "l");
  }

  // What the search looks through for a record: its values, its dates and amounts as the rows show
  // them ("5.03.2024", "1 234,50 zł"), and what the page adds (`extra`, e.g. the translated states).
  function searchText(record, extra) {
    let text = searchTexts.get(record);
    if (text !== undefined) return text;
    const format = window.talvaneFormat;
    const parts = [];
    for (const [key, value] of Object.entries(record)) {
      if (value === null || value === undefined || typeof value === "object") continue;
      parts.push(String(value));
      if (!format) continue;
      if (/_date$|^date$/.test(key)) parts.push(format.date(value));
      else if (/^(subtotal|vat|total|effective_total|price|amount)$/.test(key)) {
        parts.push(format.money(value, record.currency || "PLN").replace(/\s/g, " "));
      }
    }
    if (typeof extra === "function") parts.push(String(extra(record) ?? ""));
    text = folded(parts.join(" "));
    searchTexts.set(record, text);
    return text;
  }
})();
