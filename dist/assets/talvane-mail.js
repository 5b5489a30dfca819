// E-mail from the pages: on an invoice, "Wyślij e-mailem" opens a small form (to, cc, subject, text,
// attachments) started from the invoice's template, and the log of its messages; in the settings, the
// mail account with its write-only password, the test message and the templates. The texts come
// translated in the data-t-* attributes of each block.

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

// "2026-12-17 22:21:08.123+01:00" → "17.12.2026 22:21"
export function shownMoment(at) {
  const m = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2})/.exec(at ?? "");
  return m ? `${Number(m[3])}.${m[2]}.${m[1]} ${m[4]}:${m[5]}` : at ?? "";
}

// The messages of a refused request by the id of the field they belong to: {"to": "..."}.
export function fieldMessages(block, errors) {
  const out = {};
  for (const e of errors ?? []) {
    const field = String(e.field ?? "").replace(/^(Email|Settings)\./, "");
    const key = field.replace(/[A-Z]/g, (c, i) => (i ? "_" : "") + c.toLowerCase());
    let message;
    if (field === "To" || field === "Cc") message = text(block, e.validation === "required" ? "toRequired" : "badAddress");
    else if (field === "Subject") message = text(block, "badSubject");
    else if (field === "Text") message = text(block, "badText");
    else if (field === "Attach") message = text(block, "badAttach");
    else message = e.validation === "smtp_password" && e.value ? e.value : text(block, "badField");
    out[key] = message;
  }
  return out;
}

// The invoice page: the form and the log.
function invoiceBlock(block) {
  const id = block.dataset.invoiceId;
  const address = "/api/v1/invoice/" + encodeURIComponent(id);
  const form = block.querySelector("#mailForm");
  const open = block.querySelector("#buttonmail");
  const remind = block.querySelector("#buttonreminder");
  const notice = block.querySelector("#mailNotice");
  const log = block.querySelector("#mailLog");
  const fields = { to: "#mail_to", cc: "#mail_cc", subject: "#mail_subject", text: "#mail_text" };
  let timer = null;

  function showLog(emails) {
    const body = log.querySelector("tbody");
    body.replaceChildren();
    for (const e of emails ?? []) {
      const row = document.createElement("tr");
      row.dataset.state = e.state;
      const state = e.state === "sent" ? "stateSent" : e.state === "failed" ? "stateFailed" : "stateQueued";
      row.dataset.kind = e.kind ?? "invoice";
      const kind = e.kind === "reminder" ? text(block, "kindReminder") : "";
      for (const value of [shownMoment(e.at), e.to, e.subject, text(block, state), e.error, kind]) {
        const cell = document.createElement("td");
        cell.textContent = value ?? "";
        row.append(cell);
      }
      body.append(row);
    }
    log.hidden = !(emails ?? []).length;
    clearTimeout(timer);
    if ((emails ?? []).some((e) => e.state === "queued")) timer = setTimeout(refresh, 1000);
  }
  async function refresh() {
    const { status, body } = await json(address);
    if (status !== 200) return;
    // A reminder is offered for an overdue invoice (the server checks it again).
    if (remind) remind.hidden = body.data?.payment_state !== "overdue";
    showLog(body.data?.emails);
  }
  function clearErrors() {
    for (const small of form.querySelectorAll(".mail-error")) small.textContent = "";
    notice.textContent = "";
  }
  function close() {
    form.hidden = true;
    open.focus();
  }

  open.addEventListener("click", async () => {
    clearErrors();
    const { status, body } = await json(address + "/email");
    if (status !== 200) return;
    const draft = body.data;
    if (!draft.account) {
      notice.textContent = text(block, "noAccount");
      return;
    }
    if (draft.ksef_first) {
      notice.textContent = text(block, "ksefFirst");
      return;
    }
    for (const [key, selector] of Object.entries(fields)) form.querySelector(selector).value = draft[key] ?? "";
    for (const box of form.querySelectorAll("input[type=checkbox]")) {
      const available = draft.available.includes(box.value);
      box.closest("label").hidden = !available;
      box.disabled = !available;
      box.checked = draft.attach.includes(box.value);
    }
    form.hidden = false;
    form.querySelector("#mail_to").focus();
  });
  remind?.addEventListener("click", async () => {
    clearErrors();
    const { status, body } = await post(address + "/reminder", {});
    if (status === 202) {
      notice.textContent = text(block, "reminderQueued");
      showLog(body.data?.emails);
      return;
    }
    if (status === 400 && body?.errors) {
      notice.textContent = Object.values(fieldMessages(block, body.errors)).join(" ");
      return;
    }
    notice.textContent = body?.message ?? String(status);
  });
  form.addEventListener("keydown", (event) => {
    if (event.key === "Escape") close();
  });
  form.querySelector("#buttonmailcancel").addEventListener("click", close);
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    clearErrors();
    const request = {};
    for (const [key, selector] of Object.entries(fields)) request[key] = form.querySelector(selector).value;
    request.attach = [...form.querySelectorAll("input[type=checkbox]:checked")].map((box) => box.value);
    const { status, body } = await post(address + "/email", request);
    if (status === 202) {
      form.hidden = true;
      notice.textContent = text(block, "queued");
      showLog(body.data?.emails);
      open.focus();
      return;
    }
    if (status === 400 && body?.errors) {
      const messages = fieldMessages(block, body.errors);
      let first = null;
      for (const [key, message] of Object.entries(messages)) {
        const small = form.querySelector("#mailError_" + key);
        if (small) small.textContent = message;
        else notice.textContent = message;
        first = first ?? form.querySelector("#mail_" + key);
      }
      first?.focus();
      return;
    }
    notice.textContent = body?.message ?? String(status);
  });
  refresh();
}

// The settings: the account, the password (written, never read back), the test message, the templates.
function settingsBlock(block) {
  const keys = ["smtp_host", "smtp_port", "smtp_security", "smtp_user", "mail_from", "mail_from_name", "mail_reply_to"];
  const languages = ["pl", "en", "ua"];
  const password = block.querySelector("#smtp_password");
  const passwordSet = block.querySelector("#smtpPasswordSet");
  const result = block.querySelector("#mailSettingsResult");
  const templateResult = block.querySelector("#mailTemplatesResult");
  let builtIn = {};

  // The settings form of the page keeps its own copy of the record, which it saves whole.
  function share(settings) {
    const main = document.querySelector("form[x-data^=\"talvaneFormData('settings'\"]");
    const data = main && window.Alpine ? window.Alpine.$data(main) : null;
    if (data?.formData) for (const key of [...keys, ...templateKeys()]) data.formData[key] = settings[key] ?? "";
  }
  // The template fields: [key, language, the built-in template's part].
  function templateFields() {
    return languages.flatMap((l) => [
      ["mail_subject_" + l, l, "subject"],
      ["mail_text_" + l, l, "text"],
      ["reminder_subject_" + l, l, "reminder_subject"],
      ["reminder_text_" + l, l, "reminder_text"],
    ]);
  }
  function templateKeys() {
    return templateFields().map(([key]) => key);
  }
  function show(settings) {
    if (!settings) return;
    for (const key of keys) block.querySelector("#" + key).value = settings[key] ?? "";
    passwordSet.textContent = settings.smtp_password_set ? text(block, "passwordSet") : text(block, "passwordMissing");
    for (const [key, l, part] of templateFields()) {
      block.querySelector("#" + key).value = settings[key] || builtIn[l]?.[part] || "";
    }
    share(settings);
  }
  function showErrors(body, into) {
    for (const small of block.querySelectorAll(".mail-error")) small.textContent = "";
    const messages = fieldMessages(block, body?.errors);
    let first = null;
    for (const [key, message] of Object.entries(messages)) {
      const small = block.querySelector("#mailError_" + key);
      if (small) small.textContent = message;
      first = first ?? block.querySelector("#" + key);
    }
    into.textContent = text(block, "notSaved");
    first?.focus();
  }
  async function saveAccount() {
    const request = {};
    for (const key of keys) request[key] = block.querySelector("#" + key).value.trim();
    if (password.value !== "") request.smtp_password = password.value;
    const { status, body } = await post("/api/v1/settings/1", request);
    if (status !== 200) {
      showErrors(body, result);
      return false;
    }
    password.value = "";
    for (const small of block.querySelectorAll(".mail-error")) small.textContent = "";
    show(body.data);
    result.textContent = text(block, "saved");
    return true;
  }

  Promise.all([json("/api/v1/mail/templates"), json("/api/v1/settings/1")]).then(([templates, settings]) => {
    builtIn = templates.body?.data ?? {};
    show(settings.body?.data);
  });
  block.querySelector("#buttonmailsave").addEventListener("click", saveAccount);
  block.querySelector("#buttonmailtest").addEventListener("click", async () => {
    result.textContent = "";
    if (!(await saveAccount())) return;
    result.textContent = "…";
    const { status, body } = await post("/api/v1/mail/test", {});
    result.textContent = status === 200 ? text(block, "testSent") : [body?.message, body?.error].filter(Boolean).join(": ");
    result.dataset.status = String(status);
  });
  block.querySelector("#buttonmailtemplates").addEventListener("click", async () => {
    const request = {};
    for (const [key, l, part] of templateFields()) {
      const value = block.querySelector("#" + key).value;
      // The built-in template is kept as "none of the user's own".
      request[key] = value === (builtIn[l]?.[part] ?? "") ? "" : value;
    }
    const { status, body } = await post("/api/v1/settings/1", request);
    if (status !== 200) {
      showErrors(body, templateResult);
      return;
    }
    show(body.data);
    templateResult.textContent = text(block, "templatesSaved");
  });
}

for (const block of document.querySelectorAll("#mailSend")) invoiceBlock(block);
for (const block of document.querySelectorAll("#mailSettings")) settingsBlock(block);
