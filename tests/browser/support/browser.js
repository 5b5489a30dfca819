// Debian's Chromium driven by playwright-core, and a page that loads the program's own scripts
// straight from dist/assets (for the pure logic of the scripts, without the server).
const path = require("node:path");
const fs = require("node:fs");
const { chromium } = require("playwright-core");

const root = path.resolve(__dirname, "../../..");
const assetsOrigin = "http://assets.test";

function launch() {
  return chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--no-sandbox"] });
}

const types = { ".js": "text/javascript", ".css": "text/css", ".html": "text/html" };

// A blank page on a made-up origin whose /assets/ are the files of dist/assets (and the
// browser libraries from node_modules under thirdparty/).
async function assetsPage(browser, html = "<!doctype html><html><body><form></form></body></html>", contextOptions = {}) {
  const page = await browser.newPage(contextOptions);
  await page.route(assetsOrigin + "/**", (route) => {
    const url = new URL(route.request().url());
    if (url.pathname === "/") return route.fulfill({ body: html, contentType: "text/html" });
    let file = path.join(root, "dist", url.pathname);
    if (url.pathname.startsWith("/assets/thirdparty/")) {
      const name = url.pathname.slice("/assets/thirdparty/".length);
      const known = {
        "FuzzySearch.js": "fuzzy-search/dist/FuzzySearch.js",
        "flatpickr.js": "flatpickr/dist/flatpickr.js",
      };
      file = path.join(root, "node_modules", known[name] ?? name);
    }
    if (!file.startsWith(root) || !fs.existsSync(file)) return route.fulfill({ status: 404, body: "not found" });
    return route.fulfill({ body: fs.readFileSync(file), contentType: types[path.extname(file)] ?? "text/plain" });
  });
  await page.goto(assetsOrigin + "/");
  return page;
}

module.exports = { launch, assetsPage, assetsOrigin, root };
