#!/usr/bin/python3
"""Checks that the output dictionary names every column the programs write.

    doc_columns.py --cli PATH --dictionary docs/reference/outputs.md

Runs trelvane-cli on a tiny scale in a scratch folder to write every kind of output file: run's
--initial-state, --final-state, --rounds-csv with --measures, --states-out and --result; a
sweep's --out, --rounds-out with --measures, --detail files and manifest (value lists and a
design file); summarize --out and its record (t and bootstrap intervals); design's CSV and
record for every method; analyze --out for every method; merge --out; bench --format csv (its
standard output). Every name in a CSV header, every key of a JSON record and every value of
analyze's `measure` column (its rows name quantities as other files' columns do) must appear in
the dictionary in backticks.

The dictionary may name columns in these forms (the ones it uses):
- one name: `end_group2`
- a header written out, names separated by commas: `x,y,group,start_group,strength,flips`
- a numbered range, in two code spans or one: `freq1`..`freq4`, `freq1`…`freq4`, `freq1..4`,
  `freq1..freq4`: freq1, freq2, freq3, freq4
- suffixes after a full name: `share2_p05`, `_p25`, `_p50`: share2_p05, share2_p25, share2_p50
  (a span starting with _ takes the stem of the last full name before it on its line: the
  name up to its last _)
- a range of another group's names under a new prefix: `rounds_mean` … `rounds_p95` (or ..)
  stands for rounds_ + every suffix from mean to p95 of a group the dictionary lists in full
  under another prefix (share2_mean, share2_sd, ..., share2_p95), in the dictionary's order;
  `start_like_share` … `start_moran` for start_ + like_share ... moran.
Prints every name the dictionary lacks, with the file that has it; exit status 1 if any.
"""

import argparse
import csv
import json
import re
import subprocess
import sys
import tempfile
from pathlib import Path

# A few seconds of runs: a 7-cell grid, a radius of 2, 3 rounds.
SMALL = ["--grid", "7", "--radius", "2", "--rounds", "3"]
FACTORS = ["--factor", "dist-stress=0.5:5", "--factor", "radius=1:3:int", "--factor",
           "impact=d|d^2", "--factor", "minority=10%:40%", "--factor", "rounds=2:4:int",
           "--factor", "grid=7:9:int"]
DESIGNS = {
    "factorial": ["--levels", "2"],
    "lhs": ["--samples", "10", "--maximin"],
    "sobol": ["--samples", "4", "--scramble"],
    "morris": ["--samples", "2", "--spread", "4"],
    "saltelli": ["--samples", "2", "--second-order"],
}
ANALYSES = {"morris": "morris", "saltelli": "sobol", "lhs": "prcc"}


def play(cli, folder):
    """Runs the programs in folder; the files they wrote."""
    def cli_run(*args):
        done = subprocess.run([cli, *args], cwd=folder, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=120, check=False)
        if done.returncode != 0:
            sys.exit(f"doc_columns.py: trelvane-cli {' '.join(args)} failed: {done.stderr}")
        return done.stdout

    cli_run("run", "--seed", "1", *SMALL, "--initial-state", "initial.csv", "--final-state",
            "final.csv", "--rounds-csv", "rounds.csv", "--measures", "--states-out",
            "states.csv", "--result", "result.csv")
    sweep = ["sweep", *SMALL, "--dist-stress", "1,2", "--replicates", "2", "--base-seed", "1",
             "-q", "--jobs", "1"]
    cli_run(*sweep, "--out", "sweep.csv", "--rounds-out", "sweep-rounds.csv", "--measures",
            "--detail", "detail")
    cli_run("summarize", "sweep.csv", "--out", "summary.csv")
    cli_run("summarize", "sweep.csv", "--out", "summary-boot.csv", "--where", "dist-stress>1",
            "--by", "dist-stress", "--ci", "bootstrap", "--boot", "100")
    for method, options in DESIGNS.items():
        cli_run("design", "--method", method, *options, *FACTORS, "--out", f"design-{method}.csv")
    for design, method in ANALYSES.items():
        cli_run("sweep", "--design", f"design-{design}.csv", "--base-seed", "1", "-q", "--jobs",
                "1", "--out", f"rows-{design}.csv")
        cli_run("analyze", "--design", f"design-{design}.csv", "--rows", f"rows-{design}.csv",
                "--response", "end_group2", "--method", method, "--boot", "100", "--jobs", "1",
                "--out", f"indices-{method}.csv")
    cli_run(*sweep, "--rows", "0:2", "--out", "shard-1.csv")
    cli_run(*sweep, "--rows", "2:4", "--out", "shard-2.csv")
    cli_run("merge", "shard-1.csv", "shard-2.csv", "--out", "merged.csv")
    (folder / "bench.csv").write_text(cli_run("bench", "--combinations", "1", "--grid", "1",
                                              "--quiet-rounds", "1", "--repeats", "1",
                                              "--format", "csv"))
    return sorted(path for path in folder.rglob("*") if path.suffix in (".csv", ".json"))


def json_keys(value):
    """Every key of every object in a JSON value, at any depth."""
    if isinstance(value, dict):
        keys = set(value)
        for item in value.values():
            keys |= json_keys(item)
        return keys
    if isinstance(value, list):
        return set().union(*(json_keys(item) for item in value)) if value else set()
    return set()


def written_names(files, folder):
    """{name: the first file (relative to folder) that writes it}."""
    names = {}
    for path in files:
        relative = str(path.relative_to(folder))
        if path.suffix == ".json":
            found = json_keys(json.loads(path.read_text()))
        else:
            with path.open(newline="") as stream:
                rows = csv.reader(stream)
                found = set(next(rows))
                if path.name.startswith("indices-"):
                    found |= {row[0] for row in rows}
        for name in sorted(found):
            names.setdefault(name, relative)
    return names


# -- The dictionary ----------------------------------------------------------------------------

SPAN = re.compile(r"`([^`]+)`")
NAME = re.compile(r"^[A-Za-z_][\w\-]*$")
NUMBERED = re.compile(r"^(.*?)(\d+)$")
BETWEEN = re.compile(r"^\s*(\.\.|…)\s*$")


def code_spans(line):
    """The code spans of a line with the text between each and the one before it."""
    spans = []
    end = 0
    for match in SPAN.finditer(line):
        spans.append((match.group(1).strip(), line[end:match.start()]))
        end = match.end()
    return spans


def numbered_range(first, last):
    """`freq1`..`freq4` (or `freq1..4` in one span): the names between, or None."""
    a = NUMBERED.match(first)
    if not a:
        return None
    if last.isdigit():
        last_number = int(last)
    else:
        b = NUMBERED.match(last)
        if not b or b.group(1) != a.group(1):
            return None
        last_number = int(b.group(2))
    if last_number < int(a.group(2)):
        return None
    return [f"{a.group(1)}{n}" for n in range(int(a.group(2)), last_number + 1)]


def documented_names(text):
    """The names the dictionary gives, by the forms in this file's docstring."""
    listed = []  # the names spelled out, in the dictionary's order
    headers = []  # the names of each span that lists several
    ranges = []  # (first, last) of the ranges no numbering explains
    in_fence = False
    for line in text.splitlines():
        if re.match(r"^\s*(```|~~~)", line):
            in_fence = not in_fence
            continue
        if in_fence:
            continue
        stem = None
        previous = None
        for span, before in code_spans(line):
            inside = re.split(r"\s*(?:\.\.|…)\s*", span)
            if len(inside) == 2 and NAME.match(inside[0]):
                numbered = numbered_range(*inside)
                if numbered:
                    listed += numbered
                    previous = None
                    continue
            if previous is not None and BETWEEN.match(before) and NAME.match(span):
                numbered = numbered_range(previous, span)
                if numbered:
                    listed += numbered
                else:
                    ranges.append((previous, span))
                    listed.append(span)
                previous = None
                continue
            parts = [part.strip() for part in span.split(",")]
            if not all(NAME.match(part) for part in parts):
                previous = None
                continue
            names = []
            for part in parts:
                if part.startswith("_") and stem:
                    names.append(stem + part)
                else:
                    names.append(part)
                    if "_" in part.strip("_"):
                        stem = part.rsplit("_", 1)[0]
            listed += names
            if len(names) > 1:
                headers.append(names)
            previous = names[-1] if len(names) == 1 else None
    found = set(listed)
    for first, last in ranges:
        found |= set(parallel_range(first, last, listed, headers))
    return found


def between(group, start, end):
    """The names of group from start to end, or None."""
    if start not in group:
        return None
    first = group.index(start)
    if end not in group[first:]:
        return None
    return group[first:group.index(end, first) + 1]


def parallel_range(first, last, listed, headers):
    """`rounds_mean` … `rounds_p95`: rounds_ + the suffixes from mean to p95 of a group listed
    in full under another prefix (share2_mean, share2_sd, ...), or of a header that lists the
    suffixes alone (`like_share,interface,...,moran` for `start_like_share` … `start_moran`)."""
    common = 0
    while common < min(len(first), len(last)) and first[common] == last[common]:
        common += 1
    prefix = first[:first.rfind("_", 0, common) + 1]
    start, end = first[len(prefix):], last[len(prefix):]
    others = sorted({name[:-len(start)] for name in listed if name.endswith(start)} - {prefix, ""})
    groups = [[name[len(other):] for name in listed if name.startswith(other)] for other in others]
    # The longest run of suffixes wins: a group spelled in full, not another range's two ends.
    spans = [between(group, start, end) for group in groups + headers]
    longest = max((span for span in spans if span), key=len, default=[])
    return [prefix + suffix for suffix in longest]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cli", required=True, help="trelvane-cli from the build")
    parser.add_argument("--dictionary", required=True, type=Path, help="the output dictionary")
    options = parser.parse_args()
    if not options.dictionary.is_file():
        sys.exit(f"doc_columns.py: the output dictionary {options.dictionary} does not exist")
    documented = documented_names(options.dictionary.read_text())
    with tempfile.TemporaryDirectory(prefix="doc-columns-") as folder:
        folder = Path(folder)
        written = written_names(play(str(Path(options.cli).resolve()), folder), folder)
    missing = {name: where for name, where in written.items() if name not in documented}
    for name, where in sorted(missing.items(), key=lambda item: (item[1], item[0])):
        print(f"{options.dictionary}: `{name}` is not listed (written in {where})")
    print(f"{len(written)} names written, {len(missing)} not in {options.dictionary}")
    sys.exit(1 if missing else 0)


if __name__ == "__main__":
    main()
