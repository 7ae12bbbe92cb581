"""The runner of the documents' commands: its matcher, its reading of blocks, and a small
document run end to end (no trelvane-cli needed)."""

import io
import textwrap

import pytest

import doc_commands

# (expected lines, actual lines, whether they match)
MATCHES = [
    # exact text, trailing spaces and trailing empty lines not compared
    (["a", "b"], ["a", "b"], True),
    (["a", "b"], ["a", "c"], False),
    (["a"], ["a", "b"], False),
    (["a", "b"], ["a"], False),
    (["a  "], ["a"], True),
    (["a", "", ""], ["a"], True),
    (["a"], ["a", ""], True),
    (["", "a"], ["a"], False),
    # empty output: nothing expected, nothing printed
    ([], [], True),
    ([], [""], True),
    ([], ["x"], False),
    (["x"], [], False),
    # `...` matches zero or more lines, anywhere
    (["..."], [], True),
    (["..."], ["a", "b", "c"], True),
    (["a", "...", "d"], ["a", "d"], True),
    (["a", "...", "d"], ["a", "b", "c", "d"], True),
    (["a", "...", "d"], ["a", "b", "c"], False),
    (["...", "c"], ["a", "b", "c"], True),
    (["...", "c"], ["c", "a"], False),
    (["a", "..."], ["a", "b"], True),
    (["a", "...", "...", "b"], ["a", "b"], True),
    (["a", "...", "b", "...", "b"], ["a", "b", "x", "b"], True),
    (["a", "...", "b", "...", "b"], ["a", "b"], False),
    # `...` counts only as a whole line; inside a line it is text
    (["a..."], ["a", "b"], False),
    (["a..."], ["a..."], True),
    ([" ..."], ["x"], False),
    # `[...]` matches any text within one line, including none
    (["seed [...] (from the clock)"], ["seed 42 (from the clock)"], True),
    (["seed [...] (from the clock)"], ["seed  (from the clock)"], True),
    (["seed [...]"], ["seed 42", "more"], False),
    (["[...]", "b"], ["", "b"], True),
    (["[...]"], [], False),
    (["[...]:[...]"], ["12:30"], True),
    (["[...]:[...]"], ["1230"], False),
    (["a[...]"], ["b"], False),
    # regular-expression characters are text
    (["1.5 (x*)"], ["105 (xxx)"], False),
    (["1.5 (x*) [y]"], ["1.5 (x*) [y]"], True),
    (["a|b"], ["a"], False),
]


@pytest.mark.parametrize("expected, actual, result", MATCHES)
def test_matcher(expected, actual, result):
    assert doc_commands.matches(expected, actual) is result


def console(text):
    (block,) = doc_commands.blocks(textwrap.dedent(text))
    return block, doc_commands.commands(block)


def test_commands_and_their_outputs():
    block, found = console("""\
        Text.

        ```console
        $ first --flag
        one
        two

        $ second
        $ third
        three
        ```
        """)
    assert block.info == "console" and block.line == 3
    assert [(c.line, c.text, c.expected) for c in found] == [
        (4, "first --flag", ["one", "two", ""]),
        (8, "second", []),
        (9, "third", ["three"]),
    ]


def test_continuation_lines_join_into_one_command():
    _, found = console("""\
        ```console
        $ trelvane-cli sweep --radius 2,3 \\
            --out rows.csv \\
            -q
        done
        $ echo a\\\\
        ```
        """)
    assert [(c.line, c.text, c.expected) for c in found] == [
        (2, "trelvane-cli sweep --radius 2,3 \\\n    --out rows.csv \\\n    -q", ["done"]),
        (6, "echo a\\\\", []),
    ]


def test_output_before_the_first_command_is_refused():
    with pytest.raises(doc_commands.FormatError, match="line 2"):
        console("""\
            ```console
            output
            $ command
            ```
            """)


def test_blocks_by_info_string_and_fence():
    text = textwrap.dedent("""\
        ```sh
        $ shown only
        ```
        ~~~console
        $ tilde
        ```
        not the end
        ~~~
        1. In a list:

           ```python
           print("indented")
           ```
        ````text
        ```console
        $ inside
        ```
        ````
        ```
        plain
        ```
        """)
    found = doc_commands.blocks(text)
    assert [(b.info, b.line, b.lines) for b in found] == [
        ("sh", 1, ["$ shown only"]),
        ("console", 4, ["$ tilde", "```", "not the end"]),
        ("python", 11, ['print("indented")']),
        ("text", 14, ["```console", "$ inside", "```"]),
        ("", 19, ["plain"]),
    ]


def run(tmp_path, text):
    document = tmp_path / "doc.md"
    document.write_text(textwrap.dedent(text))
    report = io.StringIO()
    failures = doc_commands.check_document(document, out=report)
    return failures, report.getvalue()


def test_a_document_runs_in_one_shell_and_one_scratch_folder(tmp_path):
    failures, report = run(tmp_path, """\
        ```console
        $ mkdir sub && cd sub && printf 'x\\n' > file.txt
        $ export KEPT=1; VALUE=2
        $ echo "$KEPT $VALUE"; ls; echo err >&2
        1 2
        file.txt
        err
        $ command -v python3 | xargs readlink -f
        [...]/python3[...]
        ```

        ```python
        import os
        assert os.path.exists("file.txt"), os.getcwd()
        open("from-python.txt", "w").close()
        ```

        ```console
        $ ls
        file.txt
        from-python.txt
        $ cat < /dev/stdin
        ```
        """)
    assert (failures, report) == (0, f"{tmp_path}/doc.md: 7 commands and scripts, 0 failed\n")


def test_failures_name_the_line_the_command_and_both_outputs(tmp_path):
    failures, report = run(tmp_path, """\
        # A document

        ```console
        $ echo actual
        expected
        $ false
        $ echo after
        after
        ```

        ```python
        raise SystemExit("no")
        ```
        """)
    assert failures == 3
    assert report == textwrap.dedent(f"""\
        {tmp_path}/doc.md:4: the output differs:
        $ echo actual
        expected:
            expected
        actual:
            actual
        {tmp_path}/doc.md:6: exit status 1:
        $ false
        output:
            (nothing)
        {tmp_path}/doc.md:11: the python block exited with 1:
            no
        {tmp_path}/doc.md: 4 commands and scripts, 3 failed
        """)


def test_a_syntax_error_fails_its_command_and_exit_ends_the_document(tmp_path):
    failures, report = run(tmp_path, """\
        ```console
        $ echo (
        $ echo next
        next
        ```
        """)
    assert failures == 1
    assert "doc.md:2: exit status 2" in report and "syntax error" in report
    assert "2 commands and scripts, 1 failed" in report
    failures, report = run(tmp_path, """\
        ```console
        $ exit 0
        $ echo never
        ```
        """)
    assert failures == 1
    assert "doc.md:2: the command ended the shell" in report and "never" not in report


def test_a_document_without_runnable_blocks_passes(tmp_path):
    assert run(tmp_path, "# Title\n\n```sh\nexit 1\n```\n")[0] == 0
