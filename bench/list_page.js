// Measures the invoice list page of a running program in Debian's Chromium (playwright-core):
// node bench/list_page.js <url> <secret> <year> [runs]
// For each run, a fresh page opens /invoice on the year and reports, from the page's own clocks:
// the page's request to the first row of the list painted, the list's request (the JSON fetch) to
// that paint, and the frames while the table is scrolled to its end (every row drawn). Prints one
// JSON object: {runs: [{page_ms, list_ms, rows_first, rows_end, frames, longest_frame_ms,
// p95_frame_ms, scroll_ms}]}.
const { chromium } = require("playwright-core");

const [url, secret, year, runsText] = process.argv.slice(2);
const runs = Number(runsText ?? 5);

async function measure(browser) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const port = new URL(url).port;
  await context.addCookies([{ name: "quorvex_" + port, value: secret, url: url + "/", httpOnly: true, sameSite: "Strict" }]);
  const page = await context.newPage();
  await page.addInitScript((y) => {
    localStorage.setItem("invoices_years", y);
    // The first row's paint: the frame after the first row is in the document.
    window.__firstRow = new Promise((resolve) => {
      const look = () => {
        const row = document.querySelector("table.table-talvane tbody tr");
        if (row) {
          requestAnimationFrame(() => setTimeout(() => resolve(performance.now()), 0));
          return true;
        }
        return false;
      };
      const observer = new MutationObserver(() => {
        if (look()) observer.disconnect();
      });
      document.addEventListener("DOMContentLoaded", () => {
        if (!look()) observer.observe(document.body, { childList: true, subtree: true });
      });
    });
  }, String(year));
  await page.goto(url + "/invoice", { waitUntil: "commit" });
  const painted = await page.evaluate(() => window.__firstRow);
  const listStart = await page.evaluate(() => {
    const entry = performance.getEntriesByType("resource").find((e) => e.name.includes("/api/v1/invoice"));
    return entry ? entry.startTime : null;
  });
  const rowsFirst = await page.evaluate(() => document.querySelectorAll("table.table-talvane tbody tr").length);
  // Scrolling: the frame times while the wheel moves the page to the end of the table.
  await page.evaluate(() => {
    window.__frames = [];
    let last = performance.now();
    const tick = (now) => {
      window.__frames.push(now - last);
      last = now;
      if (!window.__stopFrames) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  const scrollStart = Date.now();
  const total = await page.evaluate(() => window.Alpine.$data(document.querySelector("form[x-data]")).records.data.length);
  for (let i = 0; i < 2000; i++) {
    await page.mouse.wheel(0, 1200);
    await page.waitForTimeout(16);
    const done = await page.evaluate(
      (n) => document.querySelectorAll("table.table-talvane tbody tr").length >= n &&
        window.innerHeight + window.scrollY >= document.body.scrollHeight - 2,
      total,
    );
    if (done) break;
  }
  const scrollMs = Date.now() - scrollStart;
  const frames = await page.evaluate(() => {
    window.__stopFrames = true;
    return window.__frames.slice(1);
  });
  const rowsEnd = await page.evaluate(() => document.querySelectorAll("table.table-talvane tbody tr").length);
  frames.sort((a, b) => a - b);
  await context.close();
  return {
    page_ms: painted,
    list_ms: listStart === null ? null : painted - listStart,
    rows_first: rowsFirst,
    rows_end: rowsEnd,
    rows_total: total,
    frames: frames.length,
    longest_frame_ms: frames.at(-1) ?? null,
    p95_frame_ms: frames.length ? frames[Math.floor(frames.length * 0.95)] : null,
    scroll_ms: scrollMs,
  };
}

(async () => {
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--no-sandbox"] });
  try {
    const results = [];
    for (let i = 0; i < runs; i++) results.push(await measure(browser));
    console.log(JSON.stringify({ runs: results }));
  } finally {
    await browser.close();
  }
})().catch((err) => {
  console.error(err);
  process.exit(1);
});
