// The page: the run's options as controls, the map, the chart, the log and the downloads. The
// model runs in worker.js; everything it writes (log, CSVs, command line, messages) comes from
// the model's own code, so the page shows what trelvane-cli writes.
"use strict";

const kSpeeds = [1, 2, 5, 10, 20, 30, 60, Infinity]; // rounds a second; Infinity: at once
const kColours = [
  [0, 0, 0],
  [0, 0, 255], // blue
  [0, 255, 255], // aqua
  [255, 0, 255], // fuchsia
  [255, 0, 0], // red
  [255, 255, 0], // yellow
];
// URL parameters that are no option of the run.
const kPageParameters = ["autorun"];

const $ = (id) => document.getElementById(id);

// ---- the worker: one reply per message, in order ----
// Browsers give a page opened as a file no worker and no module to fetch: it says so instead.
const kOpenedAsFile = location.protocol === "file:";
const worker = kOpenedAsFile ? null : new Worker("worker.js");
const pending = new Map();
let nextId = 1;
if (worker) worker.onmessage = (event) => {
  const { id, ok } = event.data;
  const { resolve, reject } = pending.get(id);
  pending.delete(id);
  if (ok) resolve(event.data);
  else reject(new Error(event.data.message));
};
function ask(message) {
  const id = nextId++;
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject });
    worker.postMessage({ id, ...message });
  });
}

// ---- the state of the page ----
const page = {
  knobs: [], // the model's knob table
  inputs: new Map(), // flag -> input
  emptyGiven: new Set(), // flags given empty in the URL, until edited
  open: false, // a run is open and can play
  generation: 0, // counts opens, so that late replies of an old run are dropped
  playing: false,
  busy: false, // a play request is out
  finished: false,
  autorun: false,
  side: 0,
  typeCount: 0,
  map: null,
  history: [],
  roundLimit: 0,
  lastRoundAt: 0,
  frameWanted: false,
  framesDrawn: 0, // frames drawn since the page opened (read by bench/web_bench.mjs)
  command: "",
};

function setState(state) {
  document.body.dataset.state = state;
  const words = {
    loading: "loading",
    ready: "ready",
    running: "running",
    paused: "paused",
    done: "run ended",
    error: "not run",
  };
  $("run-state").textContent = words[state] ?? state;
}

function showError(message) {
  const box = $("error");
  box.textContent = message;
  box.hidden = message === "";
}

// ---- the option controls, from the knob table ----
function buildControls() {
  const holder = $("knobs");
  for (const knob of page.knobs) {
    const field = document.createElement("div");
    field.className = "field";
    const id = `knob-${knob.flag}`;
    const label = document.createElement("label");
    label.htmlFor = id;
    label.textContent = knob.title === knob.flag ? knob.flag : `${knob.title} (--${knob.flag})`;
    if (knob.title === knob.flag) label.textContent = `--${knob.flag}`;
    const input = document.createElement("input");
    input.id = id;
    input.name = knob.flag;
    input.spellcheck = false;
    input.placeholder = knob.flag === "area" ? "the whole grid" : knob.default;
    input.setAttribute("aria-describedby", `${id}-help`);
    input.addEventListener("input", () => {
      page.emptyGiven.delete(knob.flag);
      markChoice(knob.flag);
      optionsChanged();
    });
    const help = document.createElement("small");
    help.id = `${id}-help`;
    help.textContent = knob.help;
    field.append(label);
    if (knob.items.length > 0) {
      const choices = document.createElement("div");
      choices.className = "choices";
      choices.setAttribute("role", "group");
      choices.setAttribute("aria-label", `${knob.title}: the window's values`);
      for (const item of knob.items) {
        const button = document.createElement("button");
        button.type = "button";
        button.textContent = item;
        button.dataset.value = item;
        button.setAttribute("aria-pressed", "false");
        button.addEventListener("click", () => {
          // The default is the option left out; the whole grid's square is no item's default.
          input.value = item === knob.default && knob.flag !== "area" ? "" : item;
          page.emptyGiven.delete(knob.flag);
          markChoice(knob.flag);
          optionsChanged();
        });
        choices.append(button);
      }
      field.append(choices);
    }
    field.append(input, help);
    holder.append(field);
    page.inputs.set(knob.flag, input);
  }
  for (const flag of page.inputs.keys()) markChoice(flag);
}

// Marks the window's item that the field holds (its default when empty).
function markChoice(flag) {
  const input = page.inputs.get(flag);
  const knob = page.knobs.find((k) => k.flag === flag);
  // An empty square is the whole grid, which is an item only on the 50-grid: none is marked.
  const empty = input.value.trim() === "";
  const value = empty ? (flag === "area" ? "" : knob.default) : input.value.trim();
  for (const button of input.parentElement.querySelectorAll(".choices button")) {
    button.setAttribute("aria-pressed", String(button.dataset.value === value));
  }
}

// The options as the model reads them: every field that holds a value, the seed and engine.
function chosenOptions() {
  const options = [];
  for (const [flag, input] of page.inputs) {
    if (input.value !== "" || page.emptyGiven.has(flag)) options.push([flag, input.value]);
  }
  options.push(["seed", $("seed").value]);
  options.push(["engine", $("engine").value]);
  return options;
}

function newSeed() {
  const words = new Uint32Array(2);
  crypto.getRandomValues(words);
  return ((BigInt(words[0]) << 32n) | BigInt(words[1])).toString();
}

// The URL that opens this page with these options.
function shareableUrl() {
  const url = new URL(location.href);
  url.search = "";
  for (const [name, value] of chosenOptions()) {
    if (name !== "engine" || value !== "fast") url.searchParams.set(name, value);
  }
  return url.toString();
}

// Reads the URL: options by their flag names, seed, engine, autorun. Returns a message for an
// unknown parameter, else "".
function readUrl() {
  const parameters = new URLSearchParams(location.search);
  const known = new Set([...page.inputs.keys(), "seed", "engine", ...kPageParameters]);
  for (const [name, value] of parameters) {
    if (!known.has(name)) {
      return `unknown parameter '${name}'; use one of ${[...known].join(", ")}`;
    }
    if (page.inputs.has(name)) {
      page.inputs.get(name).value = value;
      if (value === "") page.emptyGiven.add(name);
      markChoice(name);
    }
  }
  $("seed").value = parameters.has("seed") ? parameters.get("seed") : newSeed();
  if (parameters.has("engine")) {
    const engine = parameters.get("engine");
    const select = $("engine");
    if (![...select.options].some((o) => o.value === engine)) {
      // Kept as given, so that the model words the refusal as the command line does.
      select.append(new Option(engine, engine));
    }
    select.value = engine;
  }
  page.autorun = parameters.get("autorun") === "1";
  return "";
}

// ---- opening, playing and ending a run ----
async function openRun() {
  stopPlaying();
  const generation = ++page.generation;
  page.open = false;
  page.finished = false;
  try {
    const opened = await ask({ type: "open", options: chosenOptions() });
    if (generation !== page.generation) return false;
    showError("");
    page.open = true;
    page.side = opened.side;
    page.typeCount = opened.typeCount;
    page.history = [];
    page.command = opened.command;
    showCommand(opened.command);
    $("log").textContent = "";
    $("final-state").textContent = "";
    page.roundLimit = Number(/--rounds (\d+)/.exec(opened.command)[1]);
    $("round-limit").textContent = String(page.roundLimit);
    const groupCode = / --dim-size 2 /.test(opened.command);
    $("type-key").hidden = groupCode;
    $("code-key").hidden = !groupCode;
    applyUpdate(opened);
    history.replaceState(null, "", shareableUrl() + (page.autorun ? "&autorun=1" : ""));
    setState("ready");
    if (!("readyMs" in document.body.dataset)) {
      document.body.dataset.readyMs = performance.now().toFixed(0);
    }
    updateButtons();
    return true;
  } catch (error) {
    if (generation !== page.generation) return false;
    showError(error.message);
    page.open = false;
    setState("error");
    updateButtons();
    return false;
  }
}

// The command, wrapped only between an option and the next.
function showCommand(command) {
  const holder = $("command");
  holder.textContent = "";
  command.split(/ (?=--)/).forEach((part, i) => {
    const piece = document.createElement("span");
    piece.className = "nowrap";
    piece.textContent = part;
    if (i > 0) holder.append(" ");
    holder.append(piece);
  });
}

// The spatial measures of the grid shown, from their CSV (a header and a row): name and value.
function showMeasures(csv) {
  const [names, values] = csv.trimEnd().split("\n").map((line) => line.split(","));
  const holder = $("measures");
  holder.dataset.values = values.join(",");
  holder.replaceChildren();
  names.forEach((name, i) => {
    const term = document.createElement("dt");
    term.textContent = name;
    const value = document.createElement("dd");
    value.textContent = values[i] === "" ? "none (one group)" : values[i];
    holder.append(term, value);
  });
}

function applyUpdate(update) {
  showMeasures(update.measures);
  page.map = update.map;
  page.history.push(...update.history);
  $("round").textContent = String(update.round);
  $("run-ms").textContent = update.engineMs.toFixed(1);
  if (update.log !== "") $("log").append(update.log);
  wantFrame();
}

let playTimer = 0;
async function playSome() {
  if (!page.playing || page.busy || !page.open || page.finished) return;
  const speed = kSpeeds[Number($("speed").value)];
  const wait = page.lastRoundAt + 1000 / speed - performance.now();
  if (speed !== Infinity && wait > 0) {
    clearTimeout(playTimer);
    playTimer = setTimeout(playSome, wait);
    return;
  }
  page.busy = true;
  const generation = page.generation;
  try {
    const budgetMs = speed === Infinity ? (page.autorun ? 250 : 12) : 0;
    const update = await ask({ type: "play", rounds: 1, budgetMs });
    if (generation !== page.generation) return;
    page.lastRoundAt = performance.now();
    applyUpdate(update);
    if (update.done) await finish();
  } catch (error) {
    showError(error.message);
    setState("error");
  } finally {
    if (generation === page.generation) page.busy = false;
  }
  if (page.playing) playSome();
}

async function finish() {
  page.finished = true;
  page.playing = false;
  const generation = page.generation;
  const state = await ask({ type: "text", which: "state" });
  if (generation !== page.generation) return;
  $("final-state").textContent = state.text;
  setState("done");
  updateButtons();
}

function startPlaying() {
  if (!page.open || page.finished) return;
  page.playing = true;
  setState("running");
  updateButtons();
  playSome();
}

function stopPlaying() {
  if (!page.playing) return;
  page.playing = false;
  if (!page.finished) setState("paused");
  updateButtons();
}

async function oneRound() {
  if (!page.open || page.finished || page.busy) return;
  stopPlaying();
  page.busy = true;
  const generation = page.generation;
  try {
    const update = await ask({ type: "play", rounds: 1, budgetMs: 0 });
    if (generation !== page.generation) return;
    applyUpdate(update);
    if (update.done) await finish();
    else setState("paused");
  } finally {
    if (generation === page.generation) page.busy = false;
  }
}

function updateButtons() {
  const canPlay = page.open && !page.finished;
  $("play").disabled = !canPlay || page.playing;
  $("pause").disabled = !page.playing;
  $("step").disabled = !canPlay;
  for (const button of document.querySelectorAll("#downloads button, #copy-command")) {
    button.disabled = !page.open;
  }
  // Keep the focus on the toolbar when the focused button is disabled.
  if (document.activeElement?.disabled) {
    (page.playing ? $("pause") : canPlay ? $("play") : $("reset")).focus();
  }
}

let changeTimer = 0;
function optionsChanged() {
  clearTimeout(changeTimer);
  changeTimer = setTimeout(openRun, 250);
}

// ---- drawing ----
function wantFrame() {
  if (page.frameWanted) return;
  page.frameWanted = true;
  requestAnimationFrame(() => {
    page.frameWanted = false;
    drawMap($("map"), screenSquarePixels(page.side));
    drawChart($("chart"));
    page.framesDrawn += 1;
  });
}

// The pixels a side of one square: as the window's pictures draw them (8 up to a 125-grid,
// fewer above, at least 1), or as many whole pixels as fit the room the page has for the map.
function windowSquarePixels(side) {
  return Math.max(1, Math.min(8, Math.floor(1000 / side)));
}
function screenSquarePixels(side) {
  const width = $("pictures").clientWidth;
  const besideChart = width >= 940 ? width - 500 : width; // room for the chart beside it
  const room = Math.min(besideChart, window.innerHeight * 0.62, 480);
  return Math.max(1, Math.floor(room / side));
}

// The map as the window draws it: a square of each cell in its colour, with a black outline
// where the squares have 6 pixels or more.
function drawMap(canvas, pixels) {
  if (page.map === null) return;
  const side = page.side;
  const size = side * pixels;
  if (canvas.width !== size) {
    canvas.width = size;
    canvas.height = size;
  }
  const context = canvas.getContext("2d");
  const image = context.createImageData(size, size);
  const words = new Uint32Array(image.data.buffer);
  const packed = kColours.map(([r, g, b]) => (255 << 24) | (b << 16) | (g << 8) | r);
  const black = packed[0];
  const outline = pixels >= 6;
  for (let y = 0; y < side; y++) {
    for (let x = 0; x < side; x++) {
      const colour = packed[page.map[y * side + x]];
      for (let dy = 0; dy < pixels; dy++) {
        const row = (y * pixels + dy) * size + x * pixels;
        const edgeRow = outline && (dy === 0 || dy === pixels - 1);
        for (let dx = 0; dx < pixels; dx++) {
          words[row + dx] =
            edgeRow || (outline && (dx === 0 || dx === pixels - 1)) ? black : colour;
        }
      }
    }
  }
  context.putImageData(image, 0, 0);
}

// The class counts round by round as stacked bands, the last class on top, as the window's chart.
function drawChart(canvas) {
  const context = canvas.getContext("2d");
  const { width, height } = canvas;
  const left = 48;
  const right = width - 12;
  const top = 16;
  const bottom = height - 40;
  context.fillStyle = "#fff";
  context.fillRect(0, 0, width, height);
  const rounds = Math.max(25, page.history.length - 1);
  const x = (round) => left + ((right - left) * round) / rounds;
  const cells = page.side * page.side;
  const y = (count) => top + ((bottom - top) * count) / cells;
  for (let r = 1; r < page.history.length; r++) {
    const previous = page.history[r - 1];
    const current = page.history[r];
    let cur = 0;
    let prev = 0;
    for (let t = page.typeCount; t >= 1; t--) {
      if (current[t - 1] <= 0 && previous[t - 1] <= 0) continue;
      const [red, green, blue] = kColours[t];
      context.fillStyle = `rgb(${red},${green},${blue})`;
      context.beginPath();
      context.moveTo(x(r - 1), y(prev));
      // Half a pixel over the next column, so that no seam shows between the columns.
      context.lineTo(x(r) + 0.5, y(cur));
      cur += current[t - 1];
      prev += previous[t - 1];
      context.lineTo(x(r) + 0.5, y(cur));
      context.lineTo(x(r - 1), y(prev));
      context.closePath();
      context.fill();
    }
  }
  context.strokeStyle = "#000";
  context.lineWidth = 1;
  context.beginPath();
  context.moveTo(left - 0.5, top);
  context.lineTo(left - 0.5, bottom + 0.5);
  context.lineTo(right, bottom + 0.5);
  context.stroke();
  context.fillStyle = "#000";
  context.font = "14px system-ui, sans-serif";
  context.textAlign = "right";
  context.fillText(String(cells), left - 6, top + 10);
  context.fillText("0", left - 6, bottom);
  context.textAlign = "center";
  context.fillText("0", left, bottom + 18);
  context.fillText(String(rounds), right, bottom + 18);
  context.fillText("Round", (left + right) / 2, bottom + 34);
}

// ---- copying and downloads ----
async function copyText(text, button) {
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    const area = document.createElement("textarea");
    area.value = text;
    document.body.append(area);
    area.select();
    document.execCommand("copy");
    area.remove();
  }
  const said = button.textContent;
  button.textContent = "Copied";
  setTimeout(() => (button.textContent = said), 1200);
}

function save(blob, name) {
  const link = document.createElement("a");
  link.href = URL.createObjectURL(blob);
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

async function download(what) {
  const stem = `trelvane-${$("seed").value}`;
  if (what === "map") {
    const canvas = document.createElement("canvas");
    drawMap(canvas, windowSquarePixels(page.side));
    canvas.toBlob((blob) => save(blob, `${stem}.map.png`), "image/png");
    return;
  }
  const names = {
    log: `${stem}.log`,
    initialState: `${stem}.initial.csv`,
    state: `${stem}.final.csv`,
    rounds: `${stem}.rounds.csv`,
  };
  const reply = await ask({ type: "text", which: what });
  save(new Blob([reply.text], { type: "text/plain" }), names[what]);
}

// ---- wiring ----
function describeSpeed() {
  const speed = kSpeeds[Number($("speed").value)];
  const text = speed === Infinity ? "as fast as it goes" : `${speed} rounds a second`;
  $("speed").setAttribute("aria-valuetext", text);
  $("speed-text").textContent = speed === Infinity ? "max" : `${speed} rounds/s`;
}

function wire() {
  $("play").addEventListener("click", startPlaying);
  $("pause").addEventListener("click", stopPlaying);
  $("step").addEventListener("click", oneRound);
  $("reset").addEventListener("click", openRun);
  $("speed").addEventListener("input", describeSpeed);
  window.addEventListener("resize", wantFrame);
  $("new-seed").addEventListener("click", () => {
    $("seed").value = newSeed();
    openRun();
  });
  $("seed").addEventListener("input", optionsChanged);
  $("engine").addEventListener("change", openRun);
  $("option-form").addEventListener("submit", (event) => {
    event.preventDefault();
    openRun();
  });
  $("copy-command").addEventListener("click", (e) => copyText(page.command, e.currentTarget));
  $("copy-link").addEventListener("click", (e) => copyText(shareableUrl(), e.currentTarget));
  for (const button of document.querySelectorAll("[data-download]")) {
    button.addEventListener("click", () => download(button.dataset.download));
  }
  document.addEventListener("keydown", (event) => {
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    if (event.target.closest("input, select, textarea")) return;
    if (event.key === "p") (page.playing ? stopPlaying : startPlaying)();
    else if (event.key === "s") oneRound();
    else if (event.key === "r") openRun();
  });
}

async function start() {
  if (kOpenedAsFile) {
    showError(
      "This page runs the model in a worker, which browsers allow only for pages served over " +
        "HTTP: serve its folder (python3 -m http.server -d build/web) and open " +
        "http://localhost:8000/");
    setState("error");
    return;
  }
  setState("loading");
  describeSpeed();
  wire();
  const started = await ask({ type: "start", url: new URL("trelvane.wasm", location.href).href });
  page.knobs = started.catalogue;
  buildControls();
  const problem = readUrl();
  if (problem !== "") {
    showError(problem);
    setState("error");
    updateButtons();
    return;
  }
  if (!(await openRun())) return;
  if (page.autorun) {
    $("speed").value = String(kSpeeds.length - 1);
    describeSpeed();
    startPlaying();
  }
}

window.trelvanePage = page; // for bench/web_bench.mjs: frames drawn
start().catch((error) => {
  showError(`the page could not start: ${error.message}`);
  setState("error");
});
