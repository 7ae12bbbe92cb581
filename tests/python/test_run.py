"""One run from Python against `trelvane-cli run`: the log byte for byte, the tables, the grids and
the row; stepping against the whole run; and refusals with the command line's words."""

import gc

import numpy
import pandas
import pytest
import trelvane
from conftest import cli, cli_words, flags, read

# Option sets that reach every knob, the free values off the window's items among them.
OPTION_SETS = [
    {},
    {"grid": 20, "radius": 3, "minority": 60, "rounds": 40},
    {"grid": 24, "radius": 4, "minority": "25%", "dist_stress": 0.75, "impact": "d^0.7",
     "distance_par": 3, "strength_max": 3.5, "rounds": 30},
    {"grid": 30, "radius": 5, "area": "20x20+2+3", "minority": 150, "dim_size": 2,
     "impact": "RU", "distance_par": "nb", "threshold": 0.3, "rounds": 25},
    {"grid": 16, "radius": 2, "dist_stress": 5.0, "impact": "d^2", "engine": "literal",
     "rounds": 20},
]
SEEDS = [1, 20261216, -5, 7, 2**64 - 1]


@pytest.mark.parametrize("seed,options", list(zip(SEEDS, OPTION_SETS)))
def test_run_equals_the_command_line(seed, options, folder):
    done = cli("run", "--seed", seed, *flags(options), "--rounds-csv", folder / "r.csv",
               "--initial-state", folder / "i.csv", "--final-state", folder / "f.csv")
    result = trelvane.run(seed=seed, **options)
    assert result.log == done.stdout
    pandas.testing.assert_frame_equal(result.rounds, read(folder / "r.csv"))
    initial, final = read(folder / "i.csv"), read(folder / "f.csv")
    pandas.testing.assert_frame_equal(result.initial_state, initial)
    pandas.testing.assert_frame_equal(result.final_state, final)
    side = options.get("grid", 50)
    assert result.groups.shape == result.start_groups.shape == (side, side)
    for grid, state in [(result.groups, final), (result.start_groups, initial)]:
        assert (grid[state.y - 1, state.x - 1] == state.group).all()
    assert result.done and result.round == result.rounds["round"].iloc[-1]


def test_row_equals_the_sweep_row_of_the_run(folder):
    options = OPTION_SETS[2]
    seed = 424242
    design = pandas.DataFrame([{**{k.replace("_", "-"): v for k, v in options.items()},
                                "seed": seed}])
    design.to_csv(folder / "design.csv", index=False)
    cli("sweep", "--quiet", "--design", folder / "design.csv", "--out", folder / "rows.csv")
    expected = read(folder / "rows.csv").iloc[0].to_dict()
    row = trelvane.run(seed=seed, **options).row
    for name in ("run_id", "replicate", "base_seed", "seconds"):
        assert name not in row
        del expected[name]
    # An empty field (Moran's I of a grid in one group) reads as NaN on both sides.
    assert row.keys() == expected.keys()
    for name, value in expected.items():
        assert row[name] == value or (pandas.isna(row[name]) and pandas.isna(value)), name
    assert row["seed"] == seed and row["dist-stress"] == 0.75 and row["impact"] == "d^0.7"


def test_stepping_plays_the_same_run():
    options = OPTION_SETS[1]
    whole = trelvane.run(seed=3, **options)
    sim = trelvane.Simulation(seed=3, **options)
    assert (sim.round, sim.done, sim.stop_rule) == (0, False, "")
    assert (sim.groups == whole.start_groups).all()
    first = sim.step()
    changes = [first] + [c for c in sim]
    assert changes == whole.rounds["changes"].tolist()[1:]
    assert sim.done and sim.stop_rule == whole.stop_rule != ""
    assert sim.log == whole.log
    assert (sim.groups == whole.groups).all()
    with pytest.raises(StopIteration):
        sim.step()


def test_on_round_sees_every_round_as_it_ends():
    options = OPTION_SETS[1]
    seen = []
    result = trelvane.run(seed=3, on_round=lambda sim: seen.append(
        (sim.round, int((sim.groups == 2).sum()))), **options)
    rounds = result.rounds.iloc[1:]
    # Cells in group 2 are the type view's classes 3 and 4.
    assert seen == list(zip(rounds["round"], rounds["freq3"] + rounds["freq4"]))


def test_groups_is_a_read_only_view_that_keeps_its_run():
    sim = trelvane.Simulation(seed=9, grid=12, radius=2, minority=40)
    view = sim.groups
    assert not view.flags.writeable and not view.flags.owndata
    with pytest.raises(ValueError):
        view[0, 0] = 1
    before = view.copy()
    while (view == before).all() and not sim.done:
        sim.step()
    assert (view == sim.groups).all()  # the view follows the grid: no copy
    del sim
    gc.collect()
    assert set(numpy.unique(view)) <= {1, 2}  # still readable: the view holds the run


# (keywords, the same as flags): each refused with the command line's words.
REFUSED = [
    ({"radius": 30}, ["--radius", "30"]),
    ({"grid": 2}, ["--grid", "2"]),
    ({"minority": "120%"}, ["--minority", "120%"]),
    ({"area": "60x60"}, ["--area", "60x60"]),
    ({"impact": "x^2"}, ["--impact", "x^2"]),
    ({"dist_stress": -1}, ["--dist-stress", "-1"]),
    ({"engine": "slow"}, ["--engine", "slow"]),
    ({"seed": "1e3"}, ["--seed", "1e3"]),
    ({"seed": 2**64}, ["--seed", str(2**64)]),
]


@pytest.mark.parametrize("keywords,args", REFUSED)
def test_bad_options_raise_the_command_lines_words(keywords, args):
    words = cli_words("run", *args)
    with pytest.raises(ValueError) as refused:
        trelvane.run(**{"seed": 1, **keywords})
    assert str(refused.value) == words
    with pytest.raises(ValueError) as again:
        trelvane.Simulation(**{"seed": 1, **keywords})
    assert str(again.value) == words


def test_unknown_and_untyped_options_are_refused():
    with pytest.raises(ValueError, match="unknown option 'radious'; use one of .*radius"):
        trelvane.run(seed=1, radious=5)
    with pytest.raises(ValueError, match="--radius: .* give a number or text"):
        trelvane.run(seed=1, radius=object())
