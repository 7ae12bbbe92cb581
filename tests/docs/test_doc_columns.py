"""The forms in which the output dictionary may name columns."""

import pytest

import doc_columns

# (a line of a dictionary, the names it gives)
FORMS = [
    ("| `end_group2` | cells | ... |", {"end_group2"}),
    ("One row per cell: `x,y,group,start_group`.", {"x", "y", "group", "start_group"}),
    ("| `freq1`..`freq4` | cells |", {"freq1", "freq2", "freq3", "freq4"}),
    ("| `end_freq1`…`end_freq3` | cells |", {"end_freq1", "end_freq2", "end_freq3"}),
    ("Which class `freq1..4` are", {"freq1", "freq2", "freq3", "freq4"}),
    ("| `share2_p05`, `_p25`, `_p95` | fraction |", {"share2_p05", "share2_p25", "share2_p95"}),
    ("| `dim-size`, `dist-stress` | options |", {"dim-size", "dist-stress"}),
    # not names: flags, file patterns, formulas, text between two spans
    ("`--rounds-out FILE`, `run-<id>.csv`, `S / 2N`, `freq1+freq2`", set()),
    ("`a1` and `a3`", {"a1", "a3"}),
]


@pytest.mark.parametrize("line, names", FORMS)
def test_forms(line, names):
    assert doc_columns.documented_names(line) == names


def test_ranges_of_another_groups_names():
    dictionary = "\n".join([
        "| `share2_mean` | |", "| `share2_sd` | |", "| `share2_lo`, `share2_hi` | |",
        "| `share2_p05`, `_p95` | |",
        "| `rounds_mean` … `rounds_hi` | the same |",
        "| `last_change_mean` … `last_change_hi` | the same, not rounds_mean and rounds_hi |",
        "Columns `like_share,interface,moran`.",
        "| `start_like_share` … `start_interface`, `end_like_share` .. `end_moran` | |",
        "| `x_mean` … `x_nothing` | |",
        "```", "`in_a_block`", "```",
    ])
    assert doc_columns.documented_names(dictionary) == {
        "share2_mean", "share2_sd", "share2_lo", "share2_hi", "share2_p05", "share2_p95",
        "rounds_mean", "rounds_sd", "rounds_lo", "rounds_hi", "last_change_mean", "last_change_sd",
        "last_change_lo", "last_change_hi", "like_share", "interface", "moran",
        "start_like_share", "start_interface", "end_like_share", "end_interface", "end_moran",
        "x_mean", "x_nothing"}
