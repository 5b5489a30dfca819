// The "KSeF XML" button of a stored invoice: downloads the invoice's FA(3) document, or, when the
// server refuses it, shows what to correct, beside the fields and in a message box.
import { clearErrors, errorBlock, fieldKey } from "./chunk-RJAIQVGC.js";

// A front-end text in the page's language when the page has it, else the text as it came.
function translated(text) {
  const texts = window.t__;
  return texts && Object.prototype.hasOwnProperty.call(texts, text) ? texts[text] : String(text);
}

// The file name of a Content-Disposition header: the UTF-8 "filename*" when given, else "filename".
export function attachmentName(disposition, fallback) {
  const header = String(disposition ?? "");
  const extended = /filename\*\s*=\s*UTF-8''([^;]+)/i.exec(header);
  if (extended) {
    try {
      return decodeURIComponent(extended[1].trim());
    } catch {
      // a malformed escape: use the plain name
    }
  }
  const plain = /filename\s*=\s*"([^"]*)"/i.exec(header) ?? /filename\s*=\s*([^;]+)/i.exec(header);
  return plain ? plain[1].trim() : fallback;
}

function labelOf(el) {
  const label = el.closest("label") ?? el.parentElement?.querySelector("label");
  return label ? label.textContent.trim().replace(/:$/, "").trim() : "";
}

// The lines of a refusal, one per reason ("NIP: ..."), each also shown beside its field when the
// page has that field.
export function showRefusal(report) {
  clearErrors();
  const lines = [];
  for (const failure of report?.errors ?? []) {
    const key = fieldKey(failure?.field ?? "");
    const el = key ? document.querySelector('*[name="' + CSS.escape(key) + '"]') : null;
    const label = el ? labelOf(el) : "";
    const reason = translated(failure?.value ?? "");
    const line = (label || key || String(failure?.field ?? "")) + ": " + reason;
    lines.push(line);
    if (el) el.parentElement.appendChild(errorBlock("KSeF: " + reason, key.replace(/[[\].]/g, "_") + "_error"));
  }
  return lines;
}

// A message box whose text is set as text, so that nothing the user typed is read as markup.
function showBox(kind, title, lines) {
  window.talvaneShowMessage?.(kind, "");
  const box = document.querySelector(".alert") ?? document.body.appendChild(document.createElement("div"));
  box.classList.add("alert", "alert-" + kind);
  const heading = document.createElement("b");
  heading.textContent = title;
  box.replaceChildren(heading);
  for (const line of lines) {
    box.appendChild(document.createElement("br"));
    box.appendChild(document.createTextNode(line));
  }
  return box;
}

function save(blob, name) {
  const url = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

// Asks the server for the document of invoice `id`; saves it, or shows why it was refused.
// Resolves to "saved", "refused" or "failed".
export async function ksefDownload(id) {
  let answer;
  try {
    answer = await fetch("/api/v1/invoice/" + encodeURIComponent(id) + "/ksef");
  } catch (error) {
    showBox("warn", "KSeF XML", [String(error)]);
    return "failed";
  }
  if (answer.ok) {
    const name = attachmentName(answer.headers.get("Content-Disposition"), "faktura-" + id + ".xml");
    save(await answer.blob(), name);
    return "saved";
  }
  const text = await answer.text();
  let body = null;
  try {
    body = JSON.parse(text);
  } catch {
    // a plain-text answer such as "record not found"
  }
  if (answer.status === 400 && Array.isArray(body?.errors)) {
    showBox("warn", translated(body.message ?? "KSeF validation error"), showRefusal(body));
    return "refused";
  }
  showBox("warn", "KSeF XML", [body?.error ? JSON.stringify(body.error, null, 2) : text || String(answer.status)]);
  return "failed";
}

// The button carries the invoice's id; the module runs after the page is parsed.
const button = document.getElementById("buttonksef");
// A changed invoice form is saved first (when the user agrees), so the export never differs from
// what the page shows.
if (button) {
  button.addEventListener("click", async () => {
    if (window.talvaneSavedBeforeOutput && !(await window.talvaneSavedBeforeOutput())) return;
    ksefDownload(button.dataset.invoiceId);
  });
}
window.talvaneKsefDownload = ksefDownload;
