// Reading the program's PDF files as a user's tools do: the text with poppler's pdftotext (page by
// page, laid out as on paper) and the document information with pdfinfo.
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");

function withFile(bytes, use) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "quorvex-pdf-"));
  const file = path.join(folder, "document.pdf");
  try {
    fs.writeFileSync(file, bytes);
    return use(file);
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

// pdfinfo's fields: { Title, Author, Creator, Pages, "Page size", ... } as texts.
function pdfInfo(bytes) {
  return withFile(bytes, (file) => {
    const out = execFileSync("pdfinfo", ["-enc", "UTF-8", file], { encoding: "utf8" });
    const info = {};
    for (const line of out.split("\n")) {
      const m = /^([^:]+):\s*(.*)$/.exec(line);
      if (m) info[m[1]] = m[2];
    }
    return info;
  });
}

// The text of every page, in order, with the blanks of number formatting made plain.
function pdfPages(bytes) {
  return withFile(bytes, (file) => {
    const out = execFileSync("pdftotext", ["-layout", "-enc", "UTF-8", file, "-"], { encoding: "utf8" });
    // pdftotext ends every page with a form feed.
    return out.split("\f").slice(0, -1).map((page) => page.replace(/[\u00a0\u202f]/g, " "));
  });
}

module.exports = { pdfInfo, pdfPages };
