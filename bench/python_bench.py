#!/usr/bin/python3
"""How the Python module's speed compares with the command line's (run by hand, never as a test).

  PYTHONPATH=build/release/python /usr/bin/python3 bench/python_bench.py build/release/cli/trelvane-cli

1. trelvane.sweep against `trelvane-cli sweep --out FILE` on the same design: best of --repeats
   wall times each, and their ratio.
2. Stepping from Python: one run played by sim.step() calls against the same run played whole
   by trelvane.run(), per round; the difference is what a step costs beyond its round.
"""

import argparse
import subprocess
import tempfile
import time
from pathlib import Path

import trelvane


def best(repeats, play):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        play()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("cli", help="the trelvane-cli built in the same tree")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--jobs", type=int, default=2)
    args = parser.parse_args()

    design = {"radius": "3,5,8,12", "dist-stress": "0.5,1.0,3.0,5.0", "impact": "d,d^0.7"}
    replicates, seed = 8, 20261216
    keywords = {k.replace("-", "_"): v for k, v in design.items()}
    flags = [a for k, v in design.items() for a in ("--" + k, v)]
    with tempfile.TemporaryDirectory() as scratch:
        out = Path(scratch) / "rows.csv"
        command = [args.cli, "sweep", "--quiet", "--out", str(out), "--replicates", str(replicates),
                   "--base-seed", str(seed), "--jobs", str(args.jobs), *flags]
        cli_time = best(args.repeats, lambda: (out.unlink(missing_ok=True),
                                               subprocess.run(command, check=True)))
    runs = replicates * 4 * 4 * 2
    py_time = best(args.repeats, lambda: trelvane.sweep(replicates=replicates, base_seed=seed,
                                                        jobs=args.jobs, **keywords))
    print(f"sweep of {runs} runs on {args.jobs} threads: trelvane-cli {cli_time:.3f} s, "
          f"trelvane.sweep {py_time:.3f} s, ratio {py_time / cli_time:.3f}")

    options = {"grid": 50, "radius": 15, "rounds": 200, "minority": "30%"}
    seeds = range(1, 41)

    def stepped():
        rounds = 0
        for seed in seeds:
            sim = trelvane.Simulation(seed=seed, **options)
            while not sim.done:
                sim.step()
            rounds += sim.round
        return rounds

    def whole_runs():
        for seed in seeds:
            trelvane.run(seed=seed, **options)

    rounds = stepped()
    # Taken in turns, so that a busy moment of the machine weighs on both alike.
    whole, steps = float("inf"), float("inf")
    for _ in range(args.repeats):
        whole = min(whole, best(1, whole_runs))
        steps = min(steps, best(1, stepped))
    print(f"{len(seeds)} runs, {rounds} rounds on the 50-grid: whole {whole / rounds * 1e6:.1f} us a round, "
          f"stepped {steps / rounds * 1e6:.1f} us a round; a step costs "
          f"{(steps - whole) / rounds * 1e6:.2f} us beyond its round ({steps / whole:.3f}x)")


if __name__ == "__main__":
    main()
