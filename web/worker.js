// Runs the model (trelvane.wasm) off the page's thread. The page asks; the worker answers each
// message with one reply. A problem the model raises (a bad option) ends the module's call and
// the instance with it: a fresh instance of the compiled module takes its place.
"use strict";
importScripts("wasi_shim.js");

class ModelProblem extends Error {}

let compiled = null; // the WebAssembly.Module, compiled once
let engine = null; // the instance's exports
let run = 0; // the open run (a pointer into the instance), 0 for none
let logSent = 0; // bytes of the log already sent
let historySent = 0; // rounds of the history already sent
let engineMs = 0; // the engine's time for the open run

function instantiate() {
  let memory = null;
  const decoder = new TextDecoder();
  const imports = {
    trelvane: {
      problem(kind, text, size) {
        throw new ModelProblem(decoder.decode(new Uint8Array(memory.buffer, text, size)));
      },
    },
    wasi_snapshot_preview1: wasiShim(() => memory),
  };
  const instance = new WebAssembly.Instance(compiled, imports);
  memory = instance.exports.memory;
  instance.exports._initialize();
  engine = instance.exports;
  run = 0;
}

// Calls the model; on a problem or a trap the instance is replaced and the message thrown on.
function guarded(call) {
  try {
    return call();
  } catch (error) {
    instantiate();
    if (error instanceof ModelProblem) throw error;
    throw new ModelProblem(`the model stopped: ${error.message}`);
  }
}

const encoder = new TextEncoder();
const decoder = new TextDecoder();

function textOf(produce) {
  const holder = engine.newText();
  try {
    const data = produce(holder);
    const size = engine.textSize(holder);
    return decoder.decode(new Uint8Array(engine.memory.buffer, data, size).slice());
  } finally {
    engine.deleteText(holder);
  }
}

const kText = { log: 0, initialState: 1, state: 2, rounds: 3, command: 4, measures: 5 };

function open(options) {
  if (run !== 0) engine.close(run);
  run = 0;
  const bytes = encoder.encode(options.map(([name, value]) => `${name}\t${value}`).join("\n"));
  const buffer = engine.allocate(bytes.length + 1);
  new Uint8Array(engine.memory.buffer, buffer, bytes.length).set(bytes);
  const started = performance.now();
  try {
    run = guarded(() => engine.open(buffer, bytes.length));
  } finally {
    if (run !== 0) engine.release(buffer);
  }
  engineMs = performance.now() - started;
  logSent = 0;
  historySent = 0;
  return {
    side: engine.side(run),
    typeCount: engine.typeCount(run),
    command: textOf((h) => engine.text(run, kText.command, h)),
  };
}

// Plays whole rounds: `rounds` of them, or as many as fit in `budgetMs`.
function play(rounds, budgetMs) {
  const started = performance.now();
  let done = false;
  let played = 0;
  do {
    done = guarded(() => engine.play(run, 1)) === 1;
    played += 1;
  } while (!done && (budgetMs > 0 ? performance.now() - started < budgetMs : played < rounds));
  engineMs += performance.now() - started;
  return done;
}

// What changed since the last update: the map, the new rounds' counts, the new log text.
function update(done) {
  const side = engine.side(run);
  const map = new Uint8Array(engine.memory.buffer, engine.map(run), side * side).slice();
  const history = [];
  const size = engine.historySize(run);
  const types = engine.typeCount(run);
  for (; historySent < size; historySent++) {
    const counts = [];
    for (let t = 1; t <= types; t++) counts.push(engine.historyFreq(run, historySent, t));
    history.push(counts);
  }
  const added = textOf((h) => engine.logSince(run, logSent, h));
  logSent += encoder.encode(added).length;
  const measures = textOf((h) => engine.text(run, kText.measures, h));
  return { type: "update", round: engine.round(run), done, map, history, log: added, measures, engineMs };
}

// The browser first runs a module's code from a quick compilation and optimises the functions
// that turn out hot while they run; a few short runs at start let that happen before the first
// run that the page times and shows.
function warmUp() {
  for (const grid of ["50", "100"]) {
    open([["seed", "1"], ["grid", grid], ["rounds", "20"]]);
    while (engine.play(run, 1) !== 1);
    engine.close(run);
    run = 0;
  }
}

const handlers = {
  async start({ url }) {
    compiled = await WebAssembly.compileStreaming(fetch(url));
    instantiate();
    const catalogue = JSON.parse(textOf((h) => engine.catalogue(h)));
    warmUp();
    return { type: "started", catalogue };
  },
  open({ options }) {
    const opened = open(options);
    return { ...opened, ...update(false), type: "opened" };
  },
  play({ rounds, budgetMs }) {
    if (run === 0) throw new ModelProblem("no run is open");
    return update(play(rounds, budgetMs));
  },
  text({ which }) {
    if (run === 0) throw new ModelProblem("no run is open");
    return { type: "text", which, text: textOf((h) => engine.text(run, kText[which], h)) };
  },
};

self.onmessage = async (event) => {
  const { id, type } = event.data;
  try {
    const reply = await handlers[type](event.data);
    const transfer = reply.map ? [reply.map.buffer] : [];
    self.postMessage({ id, ok: true, ...reply }, transfer);
  } catch (error) {
    self.postMessage({ id, ok: false, message: error.message });
  }
};
