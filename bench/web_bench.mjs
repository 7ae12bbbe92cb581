// The page's speed in headless Chromium against the native program: the engine's time for the
// default 50 x 50 run and a 200 x 200 run (the page's #run-ms against web_reference, the same
// run in a native process, timed in process the same way: model built, run played, log kept),
// the time from navigation until the page is ready, and the frames drawn per second while a
// 50 x 50 run plays; with --screenshot FILE, a picture of the page after a default run.
//
//   cmake --preset web && cmake --build --preset web
//   cmake --preset release && cmake --build --preset release --target web_reference
//   node bench/web_bench.mjs build/web build/release/bench/web_reference [--screenshot docs/web.png]
import { spawnSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { launch, serve } from "../tests/web/browser.mjs";

const [site, reference] = process.argv.slice(2, 4).map((p) => resolve(p));
const shotAt = process.argv.indexOf("--screenshot");
const screenshot = shotAt > 0 ? process.argv[shotAt + 1] : "";
const kRepeats = 5;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// The native engine's median time for the run, in milliseconds.
function nativeMs(args) {
  const run = spawnSync(reference, args, { encoding: "utf8" });
  if (run.status !== 0) throw new Error(`web_reference ${args.join(" ")}: ${run.stderr}`);
  return Number(run.stdout);
}

const server = await serve(site);
const browser = await launch();
try {
  const cases = [
    ["the default 50 x 50 run", [["seed", "1"]]],
    ["a 200 x 200 run", [["grid", "200"], ["seed", "1"]]],
  ];
  for (const [name, parameters] of cases) {
    const pageTimes = [];
    let rounds = "";
    for (let i = 0; i < kRepeats; i++) {
      await browser.open(`${server.url}?${new URLSearchParams([...parameters, ["autorun", "1"]])}`);
      await browser.until(["done"]);
      pageTimes.push(Number(await browser.evaluate(`document.getElementById("run-ms").textContent`)));
      rounds = await browser.evaluate(`document.getElementById("round").textContent`);
    }
    const native = nativeMs(parameters.flatMap(([n, v]) => [`--${n}`, v]));
    const wasm = median(pageTimes);
    console.log(
      `${name} (${rounds} rounds): page engine ${wasm.toFixed(1)} ms, native engine ` +
        `${native.toFixed(1)} ms, ratio ${(wasm / native).toFixed(2)}`,
    );
  }

  const loads = [];
  for (let i = 0; i < kRepeats; i++) {
    await browser.open(`${server.url}?seed=1`);
    await browser.until(["ready"]);
    loads.push(Number(await browser.evaluate(`document.body.dataset.readyMs`)));
  }
  console.log(`page load until ready (navigation start to the first map): ${median(loads)} ms`);

  // A 50 x 50 run that never settles (no distance between the groups, no inclinations: every
  // visit is a tie drawn at random; radius 1, so that a round is quick), played at the fastest
  // speed for two seconds.
  await browser.open(`${server.url}?seed=1&radius=1&dist-stress=0&strength-max=0&rounds=1000000`);
  await browser.until(["ready"]);
  const fps = await browser.evaluate(`new Promise((resolve) => {
    const page = window.trelvanePage;
    document.getElementById("speed").value = "7";
    document.getElementById("speed").dispatchEvent(new Event("input"));
    document.getElementById("play").click();
    setTimeout(() => {
      const frames = page.framesDrawn, round = Number(document.getElementById("round").textContent);
      setTimeout(() => resolve({
        fps: (page.framesDrawn - frames) / 2,
        rounds: (Number(document.getElementById("round").textContent) - round) / 2,
        state: document.body.dataset.state }), 2000);
    }, 500);
  })`);
  console.log(`50 x 50 at full speed: ${fps.fps} frames drawn a second (${fps.rounds} rounds a second, ${fps.state})`);

  if (screenshot !== "") {
    await browser.open(`${server.url}?grid=80&radius=6&minority=12%25&seed=7`);
    await browser.until(["ready"]);
    await browser.evaluate(`document.getElementById("play").click()`);
    await browser.until(["done"]);
    await browser.evaluate(`new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))`);
    const { data } = await browser.send("Page.captureScreenshot", { format: "png" });
    writeFileSync(screenshot, Buffer.from(data, "base64"));
    console.log(`screenshot: ${screenshot}`);
  }
} finally {
  await browser.close();
  await server.close();
}
