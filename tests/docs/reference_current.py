#!/usr/bin/python3
"""Fails when docs/reference/cli.md or python.md differs from what scripts/reference_docs.py
writes from the build: prints the difference and the command that brings them up to date.

    reference_current.py --build BUILD [--root SOURCE]
"""

import argparse
import difflib
import subprocess
import sys
import tempfile
from pathlib import Path

DOCUMENTS = ("cli.md", "python.md")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True, type=Path, help="the build folder")
    parser.add_argument("--root", type=Path, default=Path(__file__).resolve().parents[2],
                        help="the repository (default: this file's)")
    options = parser.parse_args()
    script = options.root / "scripts" / "reference_docs.py"
    stale = 0
    with tempfile.TemporaryDirectory(prefix="reference-") as scratch:
        subprocess.run(["/usr/bin/python3", str(script), "--build", str(options.build),
                        "--out", scratch], check=True)
        for name in DOCUMENTS:
            committed = options.root / "docs" / "reference" / name
            fresh = (Path(scratch) / name).read_text()
            old = committed.read_text() if committed.exists() else ""
            if old == fresh:
                continue
            stale += 1
            sys.stdout.writelines(difflib.unified_diff(
                old.splitlines(keepends=True), fresh.splitlines(keepends=True),
                f"docs/reference/{name} (committed)", f"docs/reference/{name} (generated)"))
    if stale:
        print(f"\n{stale} generated reference document(s) out of date; in the repository, run\n"
              f"    /usr/bin/python3 scripts/reference_docs.py --build {options.build}\n"
              "and commit docs/reference/.")
        sys.exit(1)
    print("docs/reference/cli.md and python.md are current")


if __name__ == "__main__":
    main()
