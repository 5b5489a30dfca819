// The company logo on the settings page against the real program: a picture chosen in the upload
// area is sent, the page reloads and shows it with its remove button; removing it reloads the page
// without it.
const { test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { useProgram, skipJourneys } = require("./support/journey");
const { root } = require("./support/browser");

const program = useProgram();
const picture = path.join(root, "dist", "assets", "static", "favico192.png");

test("a logo chosen on the settings page is uploaded, shown, and removed again", { skip: skipJourneys, timeout: 180000 }, async (t) => {
  if (program.notReady(t)) return;
  const logoFile = path.join(program.server.home, ".Quorvex", "talvane-quorvex-company-logo.jpg");
  const page = await program.newPage();
  await page.goto(program.url + "/settings/1");
  await page.locator("#drop-area").waitFor();
  assert.equal(await page.locator('img[src="/talvane-quorvex-company-logo.jpg"]').count(), 0);

  const uploads = [];
  page.on("request", (req) => {
    if (new URL(req.url()).pathname === "/uploadLogo") uploads.push(req.headers()["x-requested-with"]);
  });
  await Promise.all([page.waitForEvent("load"), page.locator("#uploadField").setInputFiles(picture)]);
  assert.deepEqual(uploads, ["XMLHttpRequest"]);
  await page.locator('img[src="/talvane-quorvex-company-logo.jpg"]').waitFor();
  assert.equal(fs.readFileSync(logoFile).subarray(0, 2).toString("hex"), "ffd8"); // a JPEG file

  // Another site open in the same browser: its picture asks for the old removal address, and its
  // script tries the new one; neither carries the window's cookie, and the logo stays.
  const other = await page.context().newPage();
  await other.route("http://other.test/**", (route) => route.fulfill({
    contentType: "text/html",
    body: `<img src="${program.url}/logoDelete"><script>
      fetch("${program.url}/logo", { method: "POST", mode: "no-cors", credentials: "include" }).catch(() => {});
    </script>`,
  }));
  const toProgram = [];
  other.on("request", (req) => {
    if (req.url().startsWith(program.url)) toProgram.push(req);
  });
  await other.goto("http://other.test/");
  await other.waitForTimeout(500);
  for (const req of toProgram) assert.equal((await req.allHeaders()).cookie, undefined, req.url());
  await other.close();
  assert.equal(toProgram.length, 2);
  assert.ok(fs.existsSync(logoFile), "another site removed the logo");

  await Promise.all([page.waitForEvent("load"), page.getByRole("button", { name: "Usuń logo z faktury" }).click()]);
  await page.locator("#drop-area").waitFor();
  assert.equal(await page.locator('img[src="/talvane-quorvex-company-logo.jpg"]').count(), 0);
  assert.equal(fs.existsSync(logoFile), false);
  assert.deepEqual(page.problems, []);
});
