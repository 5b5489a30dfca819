// Sending to KSeF from the pages: the state of an invoice with its "Wyślij do KSeF" button, the list's
// "send every unsent invoice" action with its progress, and the KSeF part of the settings. The texts
// come translated in the data-t-* attributes of each block.

const api = "/api/v1/invoice/";

function text(block, key) {
  return block.dataset["t" + key.charAt(0).toUpperCase() + key.slice(1)] ?? key;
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

// The invoice page: state, number, last error, and the buttons while the invoice can be sent.
function invoiceBlock(block) {
  const id = block.dataset.invoiceId;
  const state = block.querySelector("#ksefState");
  const number = block.querySelector("#ksefNumber");
  const error = block.querySelector("#ksefError");
  const buttons = block.querySelectorAll("button");
  let timer = null;

  function show(invoice) {
    const s = invoice?.ksef_state ?? "";
    state.textContent = s ? text(block, s) : text(block, "unsent");
    state.dataset.state = s;
    number.textContent = invoice?.ksef_number ?? "";
    error.textContent = invoice?.ksef_error ?? "";
    for (const b of buttons) b.hidden = !(s === "" || s === "rejected");
    clearTimeout(timer);
    if (s === "queued" || s === "sending" || s === "offline") timer = setTimeout(refresh, 1000);
  }
  async function refresh() {
    const { status, body } = await json(api + encodeURIComponent(id));
    if (status === 200) show(body.data);
  }
  async function send(kind) {
    const { status, body } = await post(api + encodeURIComponent(id) + "/ksef/" + kind);
    if (status === 202) {
      show(body.data);
      return;
    }
    const reasons = (body?.errors ?? []).map((e) => e.value).filter(Boolean);
    error.textContent = [body?.message ?? String(status), ...reasons].join("; ");
  }
  block.querySelector("#buttonksefsend")?.addEventListener("click", () => send("send"));
  block.querySelector("#buttonksefoffline")?.addEventListener("click", () => send("offline"));
  refresh();
}

// The list: sends every invoice not yet sent (of every year), then follows them until each is sent or
// refused, showing "n / m".
function sendAllBlock(block) {
  const button = block.querySelector("#buttonksefsendall");
  const progress = block.querySelector("#ksefProgress");
  button.addEventListener("click", async () => {
    button.disabled = true;
    const first = await json(api);
    const years = first.body?.years?.length ? first.body.years : [""];
    const ids = [];
    for (const year of years) {
      const { body } = await json(api + (year ? "?year=" + encodeURIComponent(year) : ""));
      for (const invoice of body?.data ?? []) {
        if ((invoice.ksef_state ?? "") === "" && !ids.includes(invoice.ID)) ids.push(invoice.ID);
      }
    }
    let refused = 0;
    for (const id of ids) {
      const { status } = await post(api + id + "/ksef/send");
      if (status !== 202) refused++;
    }
    const follow = async () => {
      let done = 0;
      let rejected = 0;
      for (const id of ids) {
        const { body } = await json(api + id);
        const s = body?.data?.ksef_state ?? "";
        if (s === "sent") done++;
        if (s === "rejected" || s === "") rejected++;
      }
      progress.textContent = text(block, "progress").replace("{n}", done).replace("{m}", ids.length) +
        (rejected ? " · " + text(block, "rejected") + ": " + rejected : "");
      progress.dataset.done = String(done + rejected === ids.length);
      if (done + rejected < ids.length) setTimeout(follow, 1000);
      else button.disabled = false;
    };
    progress.dataset.refused = String(refused);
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
