"""Sweeps and summaries from Python against `trelvane-cli sweep` and `summarize --out`; the threads
that play them without the interpreter's lock; Ctrl-C."""

import os
import signal
import subprocess
import sys
import textwrap
import threading
import time

import pandas
import pytest
import trelvane
from conftest import by_run, cli, cli_words, flags, read

SMALL = {"grid": 16, "rounds": 30, "radius": 3}
# Value lists, ranges of free values among them.
LISTS = [
    {"radius": [2, 3], "dist_stress": "0.5:0.25:1", "minority": "20%,30%"},
    {"impact": ["d", "d^0.7", "RU"], "distance_par": ["nb", 3], "strength_max": 3.5},
]


def cli_sweep(folder, *args, rounds=False):
    out = folder / "rows.csv"
    extra = ["--rounds-out", folder / "rounds.csv"] if rounds else []
    cli("sweep", "--quiet", "--out", out, *extra, *args)
    frame = by_run(read(out)).drop(columns=["seconds"])
    return (frame, by_run(read(folder / "rounds.csv"), "run_id", "round")) if rounds else frame


@pytest.mark.parametrize("lists", LISTS)
def test_sweep_equals_the_command_line(lists, folder):
    options = {**SMALL, **lists}
    expected, expected_rounds = cli_sweep(folder, *flags(options), "--replicates", 2,
                                          "--base-seed", 11, "--jobs", 2, rounds=True)
    frame, rounds = trelvane.sweep(replicates=2, base_seed=11, jobs=2, rounds_out=True, **options)
    pandas.testing.assert_frame_equal(frame, expected)
    pandas.testing.assert_frame_equal(rounds, expected_rounds)
    assert "seconds" not in frame.columns


def test_sweep_of_a_design_and_of_some_rows(folder):
    design = pandas.DataFrame({"radius": [2, 3, 4], "dist-stress": [0.5, 1.0, 3.0],
                               "grid": [12, 14, 16], "rounds": [20, 25, 30]})
    design.to_csv(folder / "design.csv", index=False)
    expected, expected_rounds = cli_sweep(folder, "--design", folder / "design.csv",
                                          "--replicates", 2, "--base-seed", 5, "--rows", "1:5",
                                          rounds=True)
    for given in (design, folder / "design.csv", str(folder / "design.csv")):
        frame, rounds = trelvane.sweep(given, replicates=2, base_seed=5, rows="1:5", rounds=True)
        pandas.testing.assert_frame_equal(frame, expected)
        pandas.testing.assert_frame_equal(rounds, expected_rounds)
    assert frame["run_id"].tolist() == [1, 2, 3, 4]


def test_summarize_equals_the_command_line(folder):
    options = {**SMALL, **LISTS[0]}
    cli("sweep", "--quiet", "--out", folder / "rows.csv", *flags(options), "--replicates", 3,
        "--base-seed", 2)
    frame = trelvane.sweep(replicates=3, base_seed=2, **options)
    for by in (None, ["radius"], "dist_stress,minority"):
        args = [] if by is None else ["--by", by if isinstance(by, str) else ",".join(by)]
        cli("summarize", folder / "rows.csv", "--out", folder / "summary.csv",
            *[a.replace("_", "-") for a in args])
        expected = read(folder / "summary.csv")
        pandas.testing.assert_frame_equal(trelvane.summarize(frame, by=by), expected)
        pandas.testing.assert_frame_equal(
            trelvane.summarize(folder / "rows.csv", by=by), expected)
    some = trelvane.summarize(frame, by="dist_stress", where=["radius=3", "dist_stress<1"])
    chosen = frame[(frame["radius"] == 3) & (frame["dist-stress"] < 1)]
    pandas.testing.assert_frame_equal(some, trelvane.summarize(chosen, by="dist_stress"))
    assert some["runs"].tolist() == [3 * 2, 3 * 2]  # 0.5 and 0.75, by two minorities
    with pytest.raises(ValueError, match="'colour' is not an option"):
        trelvane.summarize(frame, where="colour=1")


# (keywords, the same as flags): sweeps refused with the command line's words.
REFUSED = [
    ({"replicates": 0}, ["--replicates", "0"]),
    ({"rows": "5:2"}, ["--rows", "5:2"]),
    ({"jobs": 0}, ["--jobs", "0"]),
    ({"radius": [2, 99]}, ["--radius", "2,99"]),
    ({"dist_stress": "1:0:2"}, ["--dist-stress", "1:0:2"]),
    ({"base_seed": "x"}, ["--base-seed", "x"]),
]


@pytest.mark.parametrize("keywords,args", REFUSED)
def test_bad_sweeps_raise_the_command_lines_words(keywords, args, folder):
    words = cli_words("sweep", "--quiet", "--out", folder / "rows.csv", *args)
    with pytest.raises(ValueError) as refused:
        trelvane.sweep(**keywords)
    assert str(refused.value) == words


def test_a_design_beside_value_lists_is_refused(folder):
    (folder / "d.csv").write_text("radius\n3\n")
    words = cli_words("sweep", "--quiet", "--design", folder / "d.csv", "--radius", "3")
    with pytest.raises(ValueError) as refused:
        trelvane.sweep(folder / "d.csv", radius=3)
    assert str(refused.value) == words
    with pytest.raises(ValueError, match="d.csv' is not the output of a sweep"):
        trelvane.summarize(folder / "d.csv")


def rows_in(path):
    try:
        return max(0, path.read_text().count("\n") - 1)
    except FileNotFoundError:
        return 0


def test_two_threads_play_sweeps_at_once(folder):
    """Each sweep writes its rows as they finish: while both threads are still in their sweeps,
    both files gain rows, which the interpreter's lock held by one sweep would forbid."""
    outs = [folder / "a.csv", folder / "b.csv"]
    threads = [threading.Thread(target=trelvane.sweep, kwargs=dict(
        grid=30, rounds=60, radius=4, replicates=400, base_seed=i, out=out))
        for i, out in enumerate(outs)]
    for thread in threads:
        thread.start()
    overlapped = False
    while any(thread.is_alive() for thread in threads) and not overlapped:
        counts = [rows_in(out) for out in outs]
        overlapped = all(thread.is_alive() for thread in threads) and min(counts) >= 1
        time.sleep(0.01)
    for thread in threads:
        thread.join()
    assert overlapped, "the two sweeps never played at the same time"
    assert [rows_in(out) for out in outs] == [400, 400]


INTERRUPTED = textwrap.dedent("""
    import sys, trelvane
    try:
        trelvane.sweep(grid=30, radius=4, replicates=100000, base_seed=1, jobs=2, out=sys.argv[1])
    except KeyboardInterrupt:
        print("interrupted")
""")


def test_ctrl_c_stops_a_sweep_and_leaves_whole_rows(folder):
    out = folder / "rows.csv"
    child = subprocess.Popen([sys.executable, "-c", INTERRUPTED, str(out)],
                             stdout=subprocess.PIPE, text=True)
    while rows_in(out) < 3:
        assert child.poll() is None
        time.sleep(0.02)
    os.kill(child.pid, signal.SIGINT)
    said, _ = child.communicate(timeout=60)
    assert said == "interrupted\n"
    text = out.read_text()
    assert text.endswith("\n")
    frame = read(out)
    assert 3 <= len(frame) < 100000
    assert frame.notna().all().all()  # every row whole
    # The command line continues it.
    cli("sweep", "--quiet", "--resume", "--out", out, "--grid", 30, "--radius", 4,
        "--replicates", 100000, "--base-seed", 1, "--rows", f":{len(frame) + 4}")
