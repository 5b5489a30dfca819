// The KSeF certificates of the settings page: the choice of token or certificate for signing in, the list with each certificate's type, subject, serial
// and validity (a warning within 30 days of its end), removal, and import of a certificate with its
// key file, or of a PKCS#12 file. The texts come translated in the block's data-t-* attributes.

const api = "/api/v1/settings/";

function text(block, key) {
  return block.dataset["t" + key.charAt(0).toUpperCase() + key.slice(1)] ?? key;
}

// "2026-12-31T10:00:00Z" → "31.12.2026"
function day(iso) {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(iso ?? "");
  return m ? `${m[3]}.${m[2]}.${m[1]}` : "";
}

function base64(buffer) {
  const bytes = new Uint8Array(buffer);
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

function certificatesBlock(block) {
  const body = block.querySelector("#ksefCertificateList tbody");
  const message = block.querySelector("#ksefCertificateMessage");
  const certificateFile = block.querySelector("#ksefCertificateFile");
  const keyFile = block.querySelector("#ksefKeyFile");
  const password = block.querySelector("#ksefCertificatePassword");

  function cell(row, value) {
    const td = document.createElement("td");
    td.textContent = value;
    row.append(td);
    return td;
  }

  async function list() {
    const answer = await fetch(api + "ksef-certificates");
    const certificates = answer.ok ? (await answer.json()).data : [];
    body.replaceChildren();
    if (!certificates.length) {
      const row = document.createElement("tr");
      cell(row, text(block, "none")).colSpan = 6;
      body.append(row);
    }
    for (const c of certificates) {
      const row = document.createElement("tr");
      row.dataset.fingerprint = c.fingerprint;
      cell(row, text(block, c.type === "Offline" ? "offline" : "authentication"));
      cell(row, c.subject);
      cell(row, c.serial);
      cell(row, day(c.valid_from));
      const to = cell(row, day(c.valid_to));
      if (c.expires_soon) {
        const expired = new Date(c.valid_to) <= new Date();
        to.classList.add("text-danger");
        to.append(" ");
        const warning = document.createElement("strong");
        warning.className = "ksef-certificate-warning";
        warning.textContent = text(block, expired ? "expired" : "expiresSoon");
        to.append(warning);
      }
      const remove = document.createElement("button");
      remove.type = "button";
      remove.className = "btn btn-outline-danger btn-sm";
      remove.textContent = text(block, "remove");
      remove.addEventListener("click", async () => {
        const answer = await fetch(api + "ksef-certificate/" + encodeURIComponent(c.fingerprint), { method: "DELETE" });
        if (answer.ok) message.textContent = text(block, "removed");
        await list();
      });
      cell(row, "").append(remove);
      body.append(row);
    }
  }

  async function upload() {
    const file = certificateFile.files[0];
    if (!file) {
      message.textContent = text(block, "choose");
      certificateFile.focus();
      return;
    }
    const request = { password: password.value };
    const bytes = await file.arrayBuffer();
    const start = new TextDecoder().decode(bytes.slice(0, 64));
    if (/\.(p12|pfx)$/i.test(file.name)) {
      request.pkcs12 = base64(bytes);
    } else {
      request.certificate = start.includes("-----BEGIN") ? new TextDecoder().decode(bytes) : base64(bytes);
      if (keyFile.files[0]) request.key = await keyFile.files[0].text();
    }
    const answer = await fetch(api + "ksef-certificate", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(request),
    });
    let reply = null;
    try {
      reply = await answer.json();
    } catch {
      // not JSON
    }
    password.value = "";
    if (answer.ok) {
      message.textContent = text(block, "imported");
      certificateFile.value = "";
      keyFile.value = "";
      await list();
    } else {
      message.textContent = reply?.message ?? String(answer.status);
    }
  }

  // How the program signs in; with only one of the two kept, that one is used whatever is chosen.
  const auth = block.querySelector("#ksef_auth");
  fetch(api + "1").then(async (answer) => {
    if (answer.ok) auth.value = (await answer.json()).data?.ksef_auth || "token";
  });
  auth.addEventListener("change", async () => {
    await fetch(api + "1", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ ksef_auth: auth.value }),
    });
  });

  block.querySelector("#buttonKsefCertificate").addEventListener("click", upload);
  list();
}

for (const block of document.querySelectorAll("#ksefCertificates")) certificatesBlock(block);
