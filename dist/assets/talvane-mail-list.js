// The invoice list's e-mail: the rows' check boxes with "select all shown", and "Wyślij e-mailem" /
// "Wyślij przypomnienie" for the selected invoices, each to its own buyer. The invoices that cannot go
// are listed with the reason; the state of each queued message is followed until all are done. The
// texts come translated in the data-t-* attributes of #mailSelected.

const block = document.getElementById("mailSelected");

function text(key) {
  return block.dataset["t" + key.charAt(0).toUpperCase() + key.slice(1)] ?? key;
}

// The list's own state: it draws only the rows in view, so the ticked invoices are kept there,
// not in the check boxes.
function listData() {
  const form = document.querySelector("table.table-talvane")?.closest("[x-data]");
  return form && window.Alpine ? window.Alpine.$data(form) : null;
}

if (block) {
  const progress = block.querySelector("#mailSelectedProgress");
  const list = block.querySelector("#mailSelectedList");
  const all = document.getElementById("selectAllShown");
  let timer = null;

  // "Select all shown": every invoice the list shows with the search typed, drawn or not.
  all?.addEventListener("change", () => listData()?.selectMatching(all.checked));

  // One line per invoice: its number, then its state (and the server's answer when it failed).
  function line(number, state, detail) {
    const item = document.createElement("li");
    item.dataset.state = state;
    const name = document.createElement("b");
    name.textContent = number;
    const what = document.createElement("span");
    what.className = "mail-state";
    what.textContent = detail ? ": " + detail : "";
    item.append(name, " — ", text("state" + state.charAt(0).toUpperCase() + state.slice(1)), what);
    if (state === "failed" || state === "refused") item.classList.add("text-danger");
    return item;
  }

  async function follow(queued) {
    clearTimeout(timer);
    const ids = queued.map((q) => q.mail_id);
    let states = [];
    try {
      const answer = await fetch("/api/v1/mail/states?ids=" + ids.join(","));
      if (answer.ok) states = (await answer.json()).data ?? [];
    } catch {
      states = [];
    }
    const byId = new Map(states.map((s) => [s.id, s]));
    let done = 0;
    for (const q of queued) {
      const s = byId.get(q.mail_id);
      const state = s?.state ?? "queued";
      if (state !== "queued") done += 1;
      const item = list.querySelector(`li[data-mail-id="${q.mail_id}"]`);
      const next = line(q.number, state, state === "failed" ? s?.error : q.to);
      next.dataset.mailId = String(q.mail_id);
      item?.replaceWith(next);
    }
    const sent = states.filter((s) => s.state === "sent").length;
    progress.textContent = text("progress").replace("{n}", String(sent)).replace("{m}", String(queued.length));
    if (done < queued.length) timer = setTimeout(() => follow(queued), 1000);
  }

  async function send(kind) {
    const ids = listData()?.selectedIds() ?? [];
    clearTimeout(timer);
    list.replaceChildren();
    if (ids.length === 0) {
      progress.textContent = text("pick");
      return;
    }
    progress.textContent = text("sending");
    let status = 0;
    let body = null;
    try {
      const answer = await fetch("/api/v1/invoices/email", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ ids, kind }),
      });
      status = answer.status;
      body = await answer.json();
    } catch {
      body = null;
    }
    if (status !== 200 || !body?.data) {
      progress.textContent = body?.message ?? String(status);
      return;
    }
    const { queued, refused } = body.data;
    for (const r of refused) {
      const item = line(r.number || "#" + r.id, "refused", r.message);
      item.dataset.invoiceId = String(r.id);
      list.append(item);
    }
    for (const q of queued) {
      const item = line(q.number, "queued", q.to);
      item.dataset.mailId = String(q.mail_id);
      list.append(item);
    }
    progress.textContent = "";
    if (queued.length > 0) follow(queued);
  }

  block.querySelector("#buttonmailselected").addEventListener("click", () => send("invoice"));
  block.querySelector("#buttonreminderselected").addEventListener("click", () => send("reminder"));
}
