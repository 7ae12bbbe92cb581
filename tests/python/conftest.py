"""What the Python tests share: the command line built in the same tree, run in a scratch folder,
and its outputs read as pandas reads them."""

import os
import subprocess
from pathlib import Path

import pandas
import pytest

CLI = os.environ.get("TRELVANE_CLI", "trelvane-cli")


def flags(options):
    """Keyword options as the command line's flags: dist_stress=0.5 is --dist-stress 0.5."""
    args = []
    for key, value in options.items():
        if isinstance(value, (list, tuple)):
            value = ",".join(str(v) for v in value)
        args += ["--" + key.replace("_", "-"), str(value)]
    return args


def cli(*args, cwd=None, check=True):
    """Runs trelvane-cli; its completed process."""
    done = subprocess.run([CLI, *map(str, args)], capture_output=True, text=True, cwd=cwd)
    if check and done.returncode != 0:
        raise AssertionError(f"trelvane-cli {' '.join(map(str, args))}: {done.stderr}")
    return done


def cli_words(*args):
    """The message of a refused command, without the program's name."""
    done = cli(*args, check=False)
    assert done.returncode == 2, done.stderr
    prefix = "trelvane-cli: "
    assert done.stderr.startswith(prefix), done.stderr
    return done.stderr[len(prefix):].rstrip("\n")


def by_run(frame, *keys):
    """A frame in run-id order (a sweep's rows come as they finish), its index renumbered."""
    return frame.sort_values(list(keys or ["run_id"]), kind="stable").reset_index(drop=True)


@pytest.fixture
def folder(tmp_path) -> Path:
    return tmp_path


def read(path):
    return pandas.read_csv(path)
