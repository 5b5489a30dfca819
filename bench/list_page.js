// Measures the invoice list page of a running program in Debian's Chromium (playwright-core):
// node bench/list_page.js <url> <secret> <year> [runs]
// For each run, a fresh page opens /invoice on the year and reports, from the page's own clocks:
// the page's request to the first row of the list painted, the list's request (the JSON fetch) to
// that paint, and the frames while the table is scrolled to its end (its last row drawn). Prints one
// JSON object: {runs: [{page_ms, list_ms, rows_first, rows_end, frames, longest_frame_ms,
// p95_frame_ms, scroll_ms}], profile: {load, scroll}}: the profile's texts are the JavaScript self time
// by function of one more run (loading to the first rows, then scrolling), under V8's sampling profiler.
const { chromium } = require("playwright-core");

const [url, secret, year, runsText] = process.argv.slice(2);
const runs = Number(runsText ?? 5);

// Self time by function (name, file:line) in a V8 CPU profile of the page, the largest first.
function topFunctions(profile, limit = 14) {
  const self = new Map();
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const gaps = profile.timeDeltas ?? [];
  let total = 0;
  (profile.samples ?? []).forEach((id, i) => {
    const node = byId.get(id);
    const f = node.callFrame;
    const file = f.url ? f.url.replace(/^.*\//, "").replace(/\?.*$/, "") + ":" + (f.lineNumber + 1) : "";
    const key = (f.functionName || "(anonymous)") + (file ? " " + file : "");
    const ms = (gaps[i] ?? 0) / 1000;
    total += ms;
    self.set(key, (self.get(key) ?? 0) + ms);
  });
  return [...self.entries()]
    .sort((a, b) => b[1] - a[1])
    .slice(0, limit)
    .map(([key, ms]) => `${((100 * ms) / (total || 1)).toFixed(1).padStart(6)}%  ${ms.toFixed(0).padStart(6)} ms  ${key}`)
    .join("\n");
}

async function measure(browser, profiled = false) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const port = new URL(url).port;
  await context.addCookies([{ name: "quorvex_" + port, value: secret, url: url + "/", httpOnly: true, sameSite: "Strict" }]);
  const page = await context.newPage();
  let cdp = null;
  if (profiled) {
    cdp = await context.newCDPSession(page);
    await cdp.send("Profiler.enable");
    await cdp.send("Profiler.setSamplingInterval", { interval: 500 });
    await cdp.send("Profiler.start");
  }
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
  let loadProfile = null;
  if (cdp) {
    loadProfile = topFunctions((await cdp.send("Profiler.stop")).profile);
    await cdp.send("Profiler.start");
  }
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
    // The end: the page is at its bottom and the list's last row is drawn (the list draws only the
    // rows in view, each with its place in the whole list).
    const done = await page.evaluate(
      (n) => {
        const rows = document.querySelectorAll("table.table-talvane tbody tr");
        const last = rows[rows.length - 1];
        return Number(last?.getAttribute("aria-rowindex")) === n + 1 &&
          window.innerHeight + window.scrollY >= document.body.scrollHeight - 2;
      },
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
  const scrollProfile = cdp ? topFunctions((await cdp.send("Profiler.stop")).profile) : null;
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
    ...(profiled ? { load_profile: loadProfile, scroll_profile: scrollProfile } : {}),
  };
}

(async () => {
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--no-sandbox"] });
  try {
    const results = [];
    for (let i = 0; i < runs; i++) results.push(await measure(browser));
    // One more run under V8's sampling profiler, apart from the timed ones.
    const profiled = await measure(browser, true);
    console.log(JSON.stringify({ runs: results, profile: { load: profiled.load_profile, scroll: profiled.scroll_profile } }));
  } finally {
    await browser.close();
  }
})().catch((err) => {
  console.error(err);
  process.exit(1);
});
