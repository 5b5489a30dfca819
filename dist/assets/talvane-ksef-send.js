// Sending to KSeF from the pages: the state of an invoice with its "Wyślij do KSeF" button, the list's
// "send every unsent invoice" action with its progress, and the KSeF part of the settings. The texts
// come translated in the data-t-* attributes of each block.

const api = "/api/v1/invoice/";

function text(block, key) {
  return block.dataset["t" + key.charAt(0).toUpperCase() + key.slice(1)] ?? key;
}

// A stored date (YYYY-MM-DD) written the Polish way: "2026-12-21" -> "21.12.2026".
function shownDate(value) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(value ?? ""));
  return m ? Number(m[3]) + "." + m[2] + "." + m[1] : "";
}

// Today's date where the browser runs, as YYYY-MM-DD.
function today() {
  const d = new Date();
  return d.getFullYear() + "-" + String(d.getMonth() + 1).padStart(2, "0") + "-" + String(d.getDate()).padStart(2, "0");
}

async function json(url, options) {
  const answer = await fetch(url, options);
  let body = null;
  try {
    body = await answer.json();
  } catch {
    // not JSON
  }
  return { status: answer.status, body };
}

function post(url, body) {
  return json(url, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body ?? {}) });
}

// The invoice page: state, number, the last problem in the user's language (with KSeF's own text
// behind "szczegóły"), and the buttons while the invoice can be sent. An invoice waiting in the queue
// can still be issued offline; after a few minutes without KSeF the page offers it, saying what it
// means and letting the user choose the mode. An offline invoice shows its mode and deadline, and says
// when it has no second QR code (KOD II) for want of an Offline certificate.
function invoiceBlock(block) {
  const id = block.dataset.invoiceId;
  const state = block.querySelector("#ksefState");
  const number = block.querySelector("#ksefNumber");
  const problem = block.querySelector("#ksefProblem");
  const details = block.querySelector("#ksefDetails");
  const error = block.querySelector("#ksefError");
  const sendButton = block.querySelector("#buttonksefsend");
  const offlineButton = block.querySelector("#buttonksefoffline");
  const upo = block.querySelector("#ksefUpo");
  const deadline = block.querySelector("#ksefDeadline");
  const noCertificate = block.querySelector("#ksefNoCertificate");
  const offer = block.querySelector("#ksefOfflineOffer");
  const offerMode = block.querySelector("#ksefOfflineMode");
  const offerButton = block.querySelector("#buttonksefofflineoffer");
  let timer = null;

  // The problem's sentence and its technical text; no text hides both.
  function showProblem(sentence, technical) {
    problem.textContent = sentence;
    error.textContent = technical;
    details.hidden = !technical;
  }
  function problemSentence(kind) {
    const key = "tProblem" + String(kind).charAt(0).toUpperCase() + String(kind).slice(1);
    return block.dataset[key] ?? block.dataset.tProblemOther ?? "";
  }
  function show(invoice) {
    // A proforma is never sent to KSeF: the page shows nothing of KSeF for it.
    block.hidden = invoice?.kind === "PRO";
    const s = invoice?.ksef_state ?? "";
    state.textContent = s ? text(block, s) : text(block, "unsent");
    state.dataset.state = s;
    number.textContent = invoice?.ksef_number ?? "";
    const technical = invoice?.ksef_error ?? "";
    showProblem(technical ? problemSentence(invoice?.ksef_problem || "other") : "", technical);
    if (sendButton) sendButton.hidden = !(s === "" || s === "rejected");
    if (offlineButton) offlineButton.hidden = !(s === "" || s === "rejected" || s === "queued");
    const mode = invoice?.ksef_offline_mode ?? "";
    if (deadline) {
      // Kept while the invoice is not in KSeF yet, and its mode once it is.
      const waiting = s === "offline" && invoice?.ksef_deadline;
      const due = waiting && invoice.ksef_deadline <= today();
      deadline.hidden = !mode || s === "rejected" || s === "";
      deadline.textContent = mode
        ? text(block, "mode" + mode.charAt(0).toUpperCase() + mode.slice(1)) + (waiting ? " · " + (due ? text(block, "deadlineDue") + ": " : text(block, "deadline") + " ") + shownDate(invoice.ksef_deadline) : "")
        : "";
      deadline.className = due ? "text-danger fw-bold" : "";
    }
    // An invoice issued offline lacks its second code (KOD II) without an Offline certificate.
    if (noCertificate) {
      noCertificate.hidden = !(mode && s !== "" && s !== "rejected" && invoice?.ksef_verify_url && !invoice?.ksef_verify_url_cert);
    }
    if (offer) {
      const offered = s === "queued" && invoice?.ksef_problem === "unreachable_long";
      if (offer.hidden && offered) offer.hidden = false;
      if (!offered) offer.hidden = true;
    }
    // KSeF's receipt comes a little after the number.
    if (upo) upo.hidden = !invoice?.ksef_upo;
    clearTimeout(timer);
    if (s === "queued" || s === "sending" || s === "offline" || (s === "sent" && !invoice?.ksef_upo)) {
      timer = setTimeout(refresh, 1000);
    }
  }
  async function refresh() {
    const { status, body } = await json(api + encodeURIComponent(id));
    if (status === 200) show(body.data);
  }
  async function send(kind, body) {
    const { status, body: answer } = await post(api + encodeURIComponent(id) + "/ksef/" + kind, body);
    handle(status, answer);
  }
  function handle(status, body) {
    if (status === 202) {
      show(body.data);
      return;
    }
    const reasons = (body?.errors ?? []).map((e) => e.value).filter(Boolean);
    showProblem(
      reasons.length ? text(block, "problemLocal") + " " + reasons.join("; ") : problemSentence("other"),
      [body?.message ?? String(status), ...reasons].join("; "),
    );
  }
  sendButton?.addEventListener("click", () => send("send"));
  offlineButton?.addEventListener("click", () => send("offline"));
  offerButton?.addEventListener("click", () => send("offline", { mode: offerMode.value }));
  refresh();
}

// The start page and the list: the invoices issued offline whose deadline for KSeF is today or past
// (of every year), each a link to its page.
async function deadlinesBlock(block) {
  const { status, body } = await json(api + "?ksef=due&lines=0&fields=ID,invoice_number,ksef_deadline");
  const due = status === 200 ? body?.data ?? [] : [];
  block.querySelector("#ksefDeadlinesTitle").textContent = text(block, "title");
  block.querySelector("#ksefDeadlinesList").replaceChildren(
    ...due.map((invoice) => {
      const item = document.createElement("li");
      const link = document.createElement("a");
      link.href = "/invoice/" + encodeURIComponent(invoice.ID);
      link.textContent = invoice.invoice_number || "#" + invoice.ID;
      item.append(link, " – " + text(block, "deadline") + " " + shownDate(invoice.ksef_deadline));
      return item;
    }),
  );
  block.hidden = due.length === 0;
}

// The list: finds every invoice not yet sent (of every year), says how many and which and asks; then
// queues them one by one, showing how far it got and why any was refused, and follows them until each
// is sent or refused, showing "n / m".
function sendAllBlock(block) {
  const button = block.querySelector("#buttonksefsendall");
  const progress = block.querySelector("#ksefProgress");
  const confirmBox = block.querySelector("#ksefSendAllConfirm");
  const question = block.querySelector("#ksefSendAllQuestion");
  const list = block.querySelector("#ksefSendAllList");
  const refusals = block.querySelector("#ksefRefusals");
  let pending = [];

  function say(line) {
    progress.textContent = line;
  }
  function refusal(invoice, reason) {
    const item = document.createElement("li");
    item.textContent = (invoice.invoice_number ?? "#" + invoice.ID) + ": " + reason;
    refusals.appendChild(item);
  }
  async function unsent() {
    const fields = "fields=ID,invoice_number,invoice_date,c_name,ksef_state,issued_at,kind";
    const first = await json(api + "?" + fields);
    const years = first.body?.years?.length ? first.body.years : [""];
    const found = new Map();
    for (const year of years) {
      const { body } = await json(api + "?" + fields + (year ? "&year=" + encodeURIComponent(year) : ""));
      for (const invoice of body?.data ?? []) {
        // Proformas are never sent to KSeF.
        if ((invoice.ksef_state ?? "") === "" && invoice.kind !== "PRO" && !found.has(invoice.ID)) found.set(invoice.ID, invoice);
      }
    }
    return [...found.values()];
  }

  button.addEventListener("click", async () => {
    button.disabled = true;
    refusals.replaceChildren();
    delete progress.dataset.done;
    say(text(block, "searching"));
    pending = await unsent();
    if (pending.length === 0) {
      say(text(block, "none"));
      button.disabled = false;
      return;
    }
    say("");
    question.textContent = text(block, "ask").replace("{n}", pending.length);
    list.replaceChildren(
      ...pending.map((invoice) => {
        const item = document.createElement("li");
        item.textContent = [invoice.invoice_number, invoice.invoice_date, invoice.c_name].filter(Boolean).join(" · ") +
          (invoice.issued_at ? "" : " (" + text(block, "draft") + ")");
        return item;
      }),
    );
    confirmBox.hidden = false;
    block.querySelector("#buttonksefsendallconfirm").focus();
  });

  block.querySelector("#buttonksefsendallcancel").addEventListener("click", () => {
    confirmBox.hidden = true;
    pending = [];
    button.disabled = false;
    button.focus();
  });

  block.querySelector("#buttonksefsendallconfirm").addEventListener("click", async () => {
    confirmBox.hidden = true;
    const chosen = pending;
    pending = [];
    const ids = [];
    let refused = 0;
    for (const [i, invoice] of chosen.entries()) {
      say(text(block, "queueing").replace("{i}", i + 1).replace("{n}", chosen.length));
      const { status, body } = await post(api + invoice.ID + "/ksef/send");
      if (status === 202) {
        ids.push(invoice.ID);
        continue;
      }
      refused++;
      const reasons = (body?.errors ?? []).map((e) => e.value).filter(Boolean);
      refusal(invoice, text(block, "notSent") + ": " + (reasons.length ? reasons.join("; ") : body?.message ?? String(status)));
    }
    progress.dataset.refused = String(refused);
    const reported = new Set();
    const follow = async () => {
      let done = 0;
      let rejected = 0;
      for (const id of ids) {
        const { body } = await json(api + id);
        const s = body?.data?.ksef_state ?? "";
        if (s === "sent") done++;
        if (s === "rejected" || s === "") {
          rejected++;
          if (!reported.has(id)) {
            reported.add(id);
            refusal(body?.data ?? { ID: id }, text(block, "rejected") + ": " + (body?.data?.ksef_error || text(block, "problemOther")));
          }
        }
      }
      say(text(block, "progress").replace("{n}", done).replace("{m}", ids.length) +
        (rejected ? " · " + text(block, "rejected") + ": " + rejected : "") +
        (refused ? " · " + text(block, "notSent") + ": " + refused : ""));
      progress.dataset.done = String(done + rejected === ids.length);
      if (done + rejected < ids.length) setTimeout(follow, 1000);
      else button.disabled = false;
    };
    follow();
  });
}

// The settings: the environment and the token, which is written and never read back.
function settingsBlock(block) {
  const environment = block.querySelector("#ksef_environment");
  const token = block.querySelector("#ksef_token");
  const tokenSet = block.querySelector("#ksefTokenSet");
  function show(settings) {
    environment.value = settings?.ksef_environment ?? "test";
    tokenSet.textContent = settings?.ksef_token_set ? text(block, "tokenSet") : text(block, "tokenMissing");
  }
  json("/api/v1/settings/1").then(({ body }) => show(body?.data));
  environment.addEventListener("change", async () => {
    const { body } = await post("/api/v1/settings/1", { ksef_environment: environment.value });
    show(body?.data);
  });
  block.querySelector("#buttonksefToken").addEventListener("click", async () => {
    const { status, body } = await post("/api/v1/settings/1", { ksef_token: token.value.trim() });
    token.value = "";
    if (status === 200) show(body?.data);
    else tokenSet.textContent = text(block, "tokenRefused");
  });
}

for (const block of document.querySelectorAll("#ksefSend")) invoiceBlock(block);
for (const block of document.querySelectorAll("#ksefSendAll")) sendAllBlock(block);
for (const block of document.querySelectorAll("#ksefSettings")) settingsBlock(block);
for (const block of document.querySelectorAll("#ksefDeadlines")) deadlinesBlock(block);
