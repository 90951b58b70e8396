// Drives Debian's Chromium (headless, a fresh profile) through the cases of a
// plan and prints what each saw as one JSON document on stdout.
//
//   node drive.mjs PLAN.json
//
// The plan: {"args": [extra Chromium flags], "cases": [CASE, ...]}. A case:
//   name        shown in the result
//   url         the page to open
//   permission  optional {"origin", "state": "granted"|"denied"|"prompt"}:
//               the page's loopback-network permission, set before it opens
//   watch       optional text: the case ends once the first request whose URL
//               holds it has its answer or has failed; the result says which
//               ({"status", "refused"} or {"error"}: Chromium fails a
//               navigation, a script or a style sheet that gets a 403 without
//               handing the answer on)
//   grantAfterMs optional: the permission turns "granted" this long after
//               the page opened (the user clicking Allow)
// Without `watch`, the result is what the page's promise window.testResult
// resolves to.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";

const plan = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
const profile = fs.mkdtempSync(path.join(os.tmpdir(), "quillbox-chromium-"));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.QUILLBOX_CHROMIUM || "/usr/bin/chromium",
  headless: true,
  args: [
    "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    ...(plan.args || []),
  ],
});
const results = [];
try {
  // The first tab stays open for the permission settings; each case opens
  // its own tab, so that nothing a page started reaches the next case.
  const control = context.pages()[0] || await context.newPage();
  const devtools = await context.newCDPSession(control);
  const setPermission = (origin, setting) =>
    devtools.send("Browser.setPermission", {
      origin, permission: { name: "loopback-network" }, setting,
    });

  // The answer to the first request of `page` whose URL holds `text`.
  const answerTo = (page, text) => new Promise((resolve) => {
    const timer = setTimeout(() => done({ error: "no request seen" }), 10000);
    const onResponse = async (response) => {
      if (!response.url().includes(text)) return;
      done({ status: response.status(),
             refused: (await response.allHeaders())["x-quillbox-refused"] || "" });
    };
    const onFailed = (request) => {
      if (request.url().includes(text)) done({ error: request.failure()?.errorText || "failed" });
    };
    function done(result) {
      clearTimeout(timer);
      page.off("response", onResponse);
      page.off("requestfailed", onFailed);
      resolve(result);
    }
    page.on("response", onResponse);
    page.on("requestfailed", onFailed);
  });

  for (const testCase of plan.cases) {
    let result;
    const page = await context.newPage();
    try {
      if (testCase.permission) {
        await setPermission(testCase.permission.origin, testCase.permission.state);
      }
      const watched = testCase.watch ? answerTo(page, testCase.watch) : null;
      // A page that navigates on its own may interrupt its own load: the
      // watched answer is what counts then.
      await page.goto(testCase.url).catch((error) => { if (!watched) throw error; });
      if (watched) {
        result = await watched;
      } else {
        if (testCase.grantAfterMs !== undefined) {
          await page.waitForTimeout(testCase.grantAfterMs);
          await setPermission(testCase.permission.origin, "granted");
        }
        // The page's module sets it once it has run.
        await page.waitForFunction(() => window.testResult !== undefined, null,
                                   { timeout: 90000 });
        result = await page.evaluate(() => window.testResult);
      }
    } catch (error) {
      result = { error: String(error.message || error).split("\n")[0] };
    }
    await page.close();
    results.push({ name: testCase.name, result: result === undefined ? null : result });
  }
} finally {
  await context.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
process.stdout.write(JSON.stringify(results) + "\n");
