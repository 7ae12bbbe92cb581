// The page in headless Chromium against the native program: for a table of option sets, the
// page's log and final state equal trelvane-cli's, and so does the run of the command the page
// shows; bad parameters give the command line's message and nothing runs; a long run leaves the
// page responsive and pauses when asked.
//
//   node tests/web/page_test.mjs SITE_DIR TRELVANE_CLI
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { launch, serve } from "./browser.mjs";

const [site, cli] = process.argv.slice(2).map((p) => resolve(p));
const scratch = mkdtempSync(join(tmpdir(), "trelvane-web-test-"));
let failures = 0;

function check(what, actual, expected) {
  if (actual === expected) return;
  failures += 1;
  [actual, expected] = [String(actual), String(expected)];
  const at = [...expected].findIndex((c, i) => actual[i] !== c);
  console.error(`FAIL ${what}\n  first difference at ${at}:`);
  console.error(`  page:   ${JSON.stringify(String(actual).slice(Math.max(0, at - 40), at + 80))}`);
  console.error(`  native: ${JSON.stringify(String(expected).slice(Math.max(0, at - 40), at + 80))}`);
}

// The native program's run: its log, its final state and its message on standard error.
// The native program's run: its log, its final state, the spatial measures of its end (as its
// result row writes them) and its message on standard error.
function nativeRun(args) {
  const state = join(scratch, "final.csv");
  const result = join(scratch, "result.csv");
  rmSync(state, { force: true });
  rmSync(result, { force: true });
  const run = spawnSync(cli, ["run", ...args, "--final-state", state, "--result", result],
                        { encoding: "utf8" });
  const read = (path) => {
    try {
      return readFileSync(path, "utf8");
    } catch {
      return "";
    }
  };
  const finalState = read(state);
  const [header = "", row = ""] = read(result).split("\n");
  const names = header.split(",");
  const fields = row.split(",");
  const endMeasures = names.flatMap((name, i) => (name.startsWith("end_") &&
    ["end_group1", "end_group2", "end_entropy"].every((n) => n !== name) &&
    !name.startsWith("end_freq") ? [fields[i]] : []));
  return { log: run.stdout, finalState, endMeasures: endMeasures.join(","), error: run.stderr,
           status: run.status };
}

const argsOf = (parameters) => parameters.flatMap(([name, value]) => [`--${name}`, value]);
const query = (parameters) => new URLSearchParams([...parameters, ["autorun", "1"]]).toString();
const text = (id) => `document.getElementById(${JSON.stringify(id)}).textContent`;

// Runs that the page must play exactly as the command line does: the window's items, free
// values of every knob, both views, both engines, the extreme seeds, a subnormal stress.
const kRuns = [
  [["seed", "7"]],
  [
    ["rounds", "50"], ["area", "30x30"], ["dim-size", "2"], ["dist-stress", "3.0"],
    ["distance-par", "nb"], ["impact", "RU"], ["threshold", "0.1"], ["seed", "123"],
  ],
  [
    ["grid", "80"], ["radius", "6"], ["minority", "12%"], ["impact", "d^0.75"],
    ["distance-par", "1.5"], ["strength-max", "2.5"], ["seed", "7"],
  ],
  [
    ["grid", "30"], ["radius", "4"], ["area", "20x20+3+5"], ["minority", "100"],
    ["dist-stress", "0.75"], ["engine", "literal"], ["seed", "-5"],
  ],
  [
    ["grid", "40"], ["dim-size", "2"], ["impact", "d^2"], ["distance-par", "0"],
    ["dist-stress", "5.0"], ["seed", "18446744073709551615"],
  ],
  [["grid", "20"], ["radius", "3"], ["dist-stress", "4e-320"], ["rounds", "7"], ["seed", "0"]],
];

// Parameters the page must refuse with the command line's own words; nothing runs.
const kRefused = [
  [["radius", "99"]],
  [["grid", "20"], ["radius", "15"]],
  [["minority", "101%"]],
  [["area", "60x60"]],
  [["dist-stress", "1e-400"]],
  [["dist-stress", "0x10"]],
  [["dist-stress", "+1"]],
  [["strength-max", "inf"]],
  [["threshold", "nan"]],
  [["impact", "d^0"]],
  [["radius", ""]],
  [["seed", "abc"]],
  [["engine", "turbo"]],
];

const server = await serve(site);
const browser = await launch();
try {
  for (const parameters of kRuns) {
    const name = query(parameters);
    const native = nativeRun(argsOf(parameters));
    check(`${name}: the native run succeeds`, native.status, 0);
    await browser.open(`${server.url}?${name}`);
    check(`${name}: state`, await browser.until(["done", "error"]), "done");
    check(`${name}: #log`, await browser.evaluate(text("log")), native.log);
    check(`${name}: #final-state`, await browser.evaluate(text("final-state")), native.finalState);
    check(`${name}: #measures`,
          await browser.evaluate(`document.getElementById("measures").dataset.values`),
          native.endMeasures);
    // The command the page shows repeats the run.
    const command = (await browser.evaluate(text("command"))).split(" ");
    check(`${name}: the command names the program`, command.slice(0, 2).join(" "), "trelvane-cli run");
    const repeated = nativeRun(command.slice(2));
    check(`${name}: the page's command repeats the log`, repeated.log, native.log);
    const ms = Number(await browser.evaluate(text("run-ms")));
    check(`${name}: #run-ms is a time`, ms > 0 && Number.isFinite(ms), true);
  }

  for (const parameters of kRefused) {
    const name = query(parameters);
    const native = nativeRun(argsOf([...parameters, ...(parameters.some(([n]) => n === "seed") ? [] : [["seed", "1"]])]));
    check(`${name}: the native program refuses it`, native.status, 2);
    await browser.open(`${server.url}?${name}`);
    check(`${name}: state`, await browser.until(["done", "error"]), "error");
    check(`${name}: #error`, await browser.evaluate(text("error")) + "\n", native.error.replace(/^trelvane-cli: /, ""));
    check(`${name}: nothing ran`, await browser.evaluate(text("log")), "");
  }
  await browser.open(`${server.url}?grid=20&colour=red&autorun=1`);
  check("an unknown parameter: state", await browser.until(["done", "error"]), "error");
  check(
    "an unknown parameter: #error",
    await browser.evaluate(text("error")),
    "unknown parameter 'colour'; use one of rounds, area, dim-size, dist-stress, distance-par, " +
      "impact, threshold, grid, radius, minority, strength-max, seed, engine, autorun",
  );

  // Opened as a file, where browsers allow no worker: the page says how to open it.
  await browser.open(`file://${resolve(site, "index.html")}`);
  check("opened as a file: state", await browser.until(["done", "error"]), "error");
  check(
    "opened as a file: #error names the way",
    (await browser.evaluate(text("error"))).includes("python3 -m http.server -d build/web"),
    true,
  );

  // A long run (no distance between the groups and no inclinations: every visit is a tie, drawn at random, so it never settles; the literal engine on a 100-grid): while it
  // plays, the page keeps drawing frames and answering; Pause stops it after the current round.
  await browser.open(`${server.url}?grid=100&engine=literal&dist-stress=0&strength-max=0&rounds=1000000&seed=3`);
  check("long run: ready", await browser.until(["ready", "error"]), "ready");
  await browser.evaluate(`document.getElementById("speed").value = "7";
    document.getElementById("speed").dispatchEvent(new Event("input"));
    document.getElementById("play").click()`);
  // Frames counted from Play until a round has ended and at least a second has passed (60 s at
  // most: a guard against a hang, not a timing).
  const responsive = await browser.evaluate(`new Promise((resolve) => {
    let frames = 0;
    const counted = () => { frames += 1; requestAnimationFrame(counted); };
    requestAnimationFrame(counted);
    const started = performance.now();
    const look = () => {
      const round = Number(${text("round")});
      const seconds = (performance.now() - started) / 1000;
      if ((round > 0 && seconds >= 1) || seconds > 60) {
        resolve({ frames, seconds, state: document.body.dataset.state, round });
      } else {
        setTimeout(look, 50);
      }
    };
    look();
  })`);
  check("long run: still running", responsive.state, "running");
  check("long run: rounds advance", responsive.round > 0, true);
  check(
    `long run: frames while it runs (${responsive.frames} in ${responsive.seconds.toFixed(1)} s)`,
    responsive.frames >= 10 * responsive.seconds,
    true,
  );
  const paused = await browser.evaluate(`new Promise((resolve) => {
    document.getElementById("pause").click();
    const settled = () => {
      if (window.trelvanePage.busy) return setTimeout(settled, 20); // the round being played
      const round = ${text("round")};
      setTimeout(() => resolve({ state: document.body.dataset.state,
                                 still: round === ${text("round")} }), 1000);
    };
    settled();
  })`);
  check("long run: paused", paused.state, "paused");
  check("long run: no round after the pause", paused.still, true);
} finally {
  await browser.close();
  await server.close();
  rmSync(scratch, { recursive: true, force: true });
}
if (failures > 0) {
  console.error(`web page: ${failures} failed`);
  process.exit(1);
}
console.log(`web page: ${kRuns.length} runs equal the native program's, ${kRefused.length + 1} refusals, a page opened as a file told how, a long run responsive`);
