// Record lists: loads a model's records from the JSON API, sorts by the clicked column heads,
// narrows the invoice list to one year (remembered in the browser), to a payment state and to a KSeF
// state (drafts among them), filters the shown rows by the search text (letters with or without their
// Polish marks) and deletes records after a confirmation.
// A long list is drawn in steps: the first rows at once, more as the end of the table scrolls near,
// so that a year of thousands of invoices shows its first rows as soon as its answer has arrived.
(() => {
  const yearKey = "invoices_years";
  const rowStep = 100;
  const chunkCache = new WeakMap(); // a list's records → their pieces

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

  document.addEventListener("alpine:init", () => {
    window.Alpine.data("tableData", (model, id, options = {}) => ({
      model,
      id,
      options: options ?? {},
      sortDir: {},
      formData: { sort: "", year: new Date().getFullYear(), szukaj: "", status: "", ksef: "", kind: "" },
      records: { data: [] },
      shownCount: rowStep,
      allYears: [],
      action: "/api/v1/" + model + "/",

      // The records whose rows are drawn, the first shownCount of them, in pieces of rowStep rows (a
      // table body each): drawing more adds pieces and leaves the drawn ones as they are.
      shownChunks() {
        const data = Array.isArray(this.records.data) ? this.records.data : [];
        let chunks = chunkCache.get(data);
        if (!chunks) {
          chunks = [];
          for (let start = 0; start < data.length; start += rowStep) {
            chunks.push({ key: start, records: data.slice(start, start + rowStep) });
          }
          chunkCache.set(data, chunks);
        }
        return chunks.slice(0, Math.ceil(this.shownCount / rowStep));
      },

      // Draws every row (the search box looks through all of them).
      showAll() {
        const data = Array.isArray(this.records.data) ? this.records.data : [];
        if (this.shownCount < data.length) this.shownCount = data.length;
      },

      // Draws the next rows while the end of the table is within a screen or two of the view.
      watchEnd() {
        const end = this.$refs?.listEnd;
        if (!end || typeof IntersectionObserver !== "function") {
          this.shownCount = Infinity;
          return;
        }
        const observer = new IntersectionObserver(
          (entries) => {
            const data = this.records.data ?? [];
            if (entries.some((entry) => entry.isIntersecting) && this.shownCount < data.length) {
              this.shownCount += rowStep;
              // The end may still be in view after the new rows: look again once they are drawn.
              this.$nextTick(() => {
                observer.unobserve(end);
                observer.observe(end);
              });
            }
          },
          { rootMargin: "1500px 0px" },
        );
        observer.observe(end);
      },

      async init() {
        const own = this.$el.getAttribute?.("action");
        if (own && new URL(own, window.location.href).href !== window.location.href) this.action = own;
        this.watchEnd();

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
        const parts = [];
        const sort = sortText(this.sortDir);
        if (sort) parts.push("sort=" + encodeURIComponent(sort));
        if (this.options.year && this.formData.year) {
          parts.push("year=" + encodeURIComponent(this.formData.year));
        }
        if (this.options.status && this.formData.status) {
          parts.push("status=" + encodeURIComponent(this.formData.status));
        }
        if (this.options.ksef && this.formData.ksef) {
          parts.push("ksef=" + encodeURIComponent(this.formData.ksef));
        }
        if (this.options.kind && this.formData.kind) {
          parts.push("kind=" + encodeURIComponent(this.formData.kind));
        }
        // The list shows only the records' own fields: their lines stay on the server.
        if (this.options.withoutLines) parts.push("lines=0");
        // Only the keys the rows show: a year of invoices comes as a fraction of its full text.
        if (this.options.fields) parts.push("fields=" + encodeURIComponent(this.options.fields));
        return parts.join("&");
      },

      buildActionUrl() {
        return this.action + "?" + this.buildQuery();
      },

      // Loads the list; an answer that fails or is not JSON leaves the table as it was.
      async submitTable() {
        if (this.formData.year) window.localStorage.setItem(yearKey, String(this.formData.year));
        let body;
        try {
          const res = await fetch(this.buildActionUrl());
          if (!res.ok) return undefined;
          body = await res.json();
        } catch (err) {
          console.error(err);
          return undefined;
        }
        this.shownCount = rowStep;
        this.records = body;
        this.allYears = body.years ?? [];
        showUnreadable(body.unreadable);
        // The year choice got new options: choose the year again once they are drawn.
        const year = this.formData.year;
        this.formData.year = "";
        await this.$nextTick();
        this.formData.year = year;
        return body;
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

  // Search box: shows only the rows whose text holds the typed word, or the first two words.
  document.addEventListener("DOMContentLoaded", () => {
    const input = document.getElementById("szukaj");
    if (!input) return;
    // "input": any change of the text, typed, pasted or put in by the keyboard of another language.
    input.addEventListener("input", () => {
      const table = document.querySelector("table.table-talvane");
      if (!table) {
        console.log("table not found. Specify table with .table-talvane class");
        return;
      }
      const words = folded(input.value).split(" ");
      const filter = () =>
        table.querySelectorAll("tr:not(.header)").forEach((row) => {
          const text = folded(row.textContent);
          const shown = words.length === 1 ? text.includes(words[0]) : text.includes(words[0]) && text.includes(words[1]);
          row.style.display = shown ? "" : "none";
        });
      // The rows not drawn yet are drawn first, so that the search finds them too.
      const list = table.closest("[x-data]");
      const data = input.value && list && window.Alpine ? window.Alpine.$data(list) : null;
      if (data && typeof data.showAll === "function" && data.shownCount < (data.records?.data?.length ?? 0)) {
        data.showAll();
        window.Alpine.nextTick(filter);
        return;
      }
      filter();
    });
  });
})();
