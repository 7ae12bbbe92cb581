"""The link checker: GitHub's heading anchors, and the links it finds and refuses."""

import textwrap

import pytest

import doc_links

# (heading as written, the anchor GitHub gives it)
SLUGS = [
    ("1. State", "1-state"),
    ("The model's knobs", "the-models-knobs"),
    ("Sweep rows: `sweep --out FILE`", "sweep-rows-sweep---out-file"),
    ("The manifest: `<out>.json` beside a sweep's output",
     "the-manifest-outjson-beside-a-sweeps-output"),
    ("Which class `freq1..4` are, per view", "which-class-freq14-are-per-view"),
    ("A **bold** _word_ and snake_case", "a-bold-word-and-snake_case"),
    ("See [the model](model.md)", "see-the-model"),
    ("Größe & Ümlaut", "größe--ümlaut"),
]


@pytest.mark.parametrize("heading, anchor", SLUGS)
def test_heading_anchors(heading, anchor):
    assert doc_links.slug(doc_links.heading_text(heading)) == anchor


def test_repeated_headings_and_html_anchors():
    text = textwrap.dedent("""\
        # Title
        ## Notes
        ## Notes
        Notes
        -----
        ```sh
        # not a heading
        ```
        <a id="kept"></a>
        Setext
        ======
        - a list item
        ---
        """)
    assert doc_links.anchors(text) == {"title", "notes", "notes-1", "notes-2", "kept", "setext"}


def test_broken_links_are_named_with_their_line(tmp_path):
    (tmp_path / "docs").mkdir()
    (tmp_path / "docs" / "b.md").write_text("# Bee\n## Two words\n")
    (tmp_path / "image.png").write_bytes(b"")
    document = tmp_path / "docs" / "a.md"
    document.write_text(textwrap.dedent("""\
        # A
        [ok](b.md) [ok](b.md#two-words) [ok](#a) ![ok](../image.png) [ok](/docs/b.md#bee)
        [web](https://example.org/none) [mail](mailto:x@example.org)
        [gone](c.md) [bad anchor](b.md#three) [here](#nowhere)
        ![missing](missing.png "title") <img src="../none.png">
        `[in code](nothing.md)`

        [defined]: ../../outside.md
        ```
        [in a block](nothing.md)
        ```
        """))
    assert doc_links.check(document, tmp_path, {}) == [
        (4, "c.md", "no such file: docs/c.md"),
        (4, "b.md#three", "no heading with the anchor #three in docs/b.md"),
        (4, "#nowhere", "no heading with the anchor #nowhere in docs/a.md"),
        (5, "missing.png", "no such file: docs/missing.png"),
        (5, "../none.png", "no such file: none.png"),
        (8, "../../outside.md", "leaves the repository"),
    ]
