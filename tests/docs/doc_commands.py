#!/usr/bin/python3
"""Runs the commands a Markdown document shows and checks that they print what it shows.

    doc_commands.py [--cli PATH] [--pythonpath DIR] DOCUMENT

The document's fenced blocks run in order, all in one scratch directory (removed afterwards):

- `console`: each line starting with `$ ` is a command, run by one bash for the whole document
  (so `cd`, variables and functions carry over, as in a terminal); a line ending in `\\`
  continues on the next line. The lines after a command, up to the next command or the block's
  end, are its expected output: standard output and standard error together, in order. A line
  that is exactly `...` matches any number of lines (zero or more); `[...]` inside a line
  matches any text within that line. Trailing spaces and trailing empty lines are not compared;
  an empty expected output means the command prints nothing. Each command must exit 0.
  Commands read no input (standard input is empty).
- `python`: run as a script by /usr/bin/python3 in the shell's current directory; it must exit
  0; its output is not compared.
- any other block (`sh`, `text`, no info string, ...) is shown, not run.

trelvane-cli (--cli) and Debian's python3 come first on PATH; --pythonpath comes first on
PYTHONPATH; matplotlib draws without a display; the locale is C.UTF-8, the time zone UTC and
COLUMNS 80; standard output is not a terminal (so no progress bars). On a mismatch the
document, the command's line, the command, and the expected and actual lines are printed, and
the exit status is 1. A document without runnable blocks passes.
"""

import argparse
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field
from pathlib import Path

PYTHON = "/usr/bin/python3"
COMMAND_TIMEOUT = 120  # seconds; a document's commands are meant to take seconds
ANY_LINES = "..."
ANY_TEXT = "[...]"
RUNNABLE = ("console", "python")


class FormatError(Exception):
    """A block that does not follow the format above."""


@dataclass
class Command:
    line: int  # of the `$ ` line in the document, from 1
    text: str  # as bash reads it, continuation lines joined by their backslash-newline
    expected: list = field(default_factory=list)


@dataclass
class Block:
    info: str
    line: int  # of the opening fence, from 1
    lines: list  # the block's content, the fence's indentation removed


# -- Reading a document ------------------------------------------------------------------------

FENCE = re.compile(r"^(\s*)(`{3,}|~{3,})\s*([^\s`]*)[^`]*$")


def blocks(text):
    """The fenced blocks of a Markdown text, in order, with their info string's first word."""
    found = []
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        opening = FENCE.match(lines[i])
        if not opening:
            i += 1
            continue
        indent, marks, info = opening.group(1), opening.group(2), opening.group(3)
        start = i
        content = []
        i += 1
        while i < len(lines):
            closing = re.match(r"^\s*(`{3,}|~{3,})\s*$", lines[i])
            if closing and closing.group(1)[0] == marks[0] and len(closing.group(1)) >= len(marks):
                break
            line = lines[i]
            content.append(line[len(indent):] if line.startswith(indent) else line.lstrip())
            i += 1
        found.append(Block(info.lower(), start + 1, content))
        i += 1
    return found


def commands(block):
    """The commands of a console block, each with its expected output lines."""
    parsed = []
    i = 0
    lines = block.lines
    while i < len(lines):
        line = lines[i]
        number = block.line + 1 + i
        if not line.startswith("$ "):
            if not line.strip() and not parsed:
                i += 1
                continue
            raise FormatError(f"line {number}: output before the block's first `$ ` command: "
                              f"{line!r}")
        text = line[2:]
        while text.endswith("\\") and i + 1 < len(lines):
            i += 1
            text += "\n" + lines[i]
        command = Command(number, text)
        i += 1
        while i < len(lines) and not lines[i].startswith("$ "):
            command.expected.append(lines[i])
            i += 1
        parsed.append(command)
    return parsed


# -- Comparing output --------------------------------------------------------------------------

def trimmed(lines):
    """Lines as they are compared: trailing spaces cut, trailing empty lines dropped."""
    lines = [line.rstrip() for line in lines]
    while lines and not lines[-1]:
        lines.pop()
    return lines


def line_pattern(expected):
    """An expected line as a regular expression: `[...]` matches any text within the line."""
    return re.compile(".*".join(re.escape(part) for part in expected.split(ANY_TEXT)), re.DOTALL)


def matches(expected, actual):
    """Whether the actual output lines match the expected ones, with the `...` line and the
    `[...]` text wildcards."""
    expected = trimmed(expected)
    actual = trimmed(actual)
    patterns = [None if line == ANY_LINES else line_pattern(line) for line in expected]
    # reach[j]: the expected lines so far can match exactly the first j actual lines.
    reach = [True] + [False] * len(actual)
    for pattern in patterns:
        if pattern is None:
            for j in range(1, len(actual) + 1):
                reach[j] = reach[j] or reach[j - 1]
            continue
        reach = [False] + [reach[j] and pattern.fullmatch(actual[j]) is not None
                           for j in range(len(actual))]
    return reach[len(actual)]


def output_lines(text):
    return text.split("\n") if text else []


# -- Running -----------------------------------------------------------------------------------

class Shell:
    """One bash for a document: each command's output (stdout and stderr together) goes to a
    file, and its exit status and the directory it ends in come back on a pipe."""

    def __init__(self, cwd, env, work):
        self.work = work
        self.errors = open(work / "shell-errors", "w")
        self.read_end, write_end = os.pipe()
        self.report = write_end
        self.process = subprocess.Popen(
            ["bash", "--noprofile", "--norc", "-s"], stdin=subprocess.PIPE,
            stdout=subprocess.DEVNULL, stderr=self.errors, cwd=cwd, env=env,
            pass_fds=(write_end,), start_new_session=True, text=True)
        os.close(write_end)
        self.pending = b""
        self.count = 0
        self.timed_out = False

    def run(self, text):
        """Runs one command: (exit status or None when bash ended or timed out, output, cwd)."""
        self.count += 1
        command = self.work / f"command-{self.count}"
        command.write_text(text + "\n")
        output = self.work / f"output-{self.count}"
        script = (f"{{ eval \"$(< {quote(command)})\"; }} </dev/null >{quote(output)} 2>&1\n"
                  f"printf '%s %s\\n' \"$?\" \"$PWD\" >&{self.report}\n")
        try:
            self.process.stdin.write(script)
            self.process.stdin.flush()
        except BrokenPipeError:
            return None, read_text(output), None
        line = self.reply()
        written = read_text(output)
        if line is None:
            return None, written, None
        status, _, cwd = line.partition(" ")
        return int(status), written, cwd

    def reply(self):
        while b"\n" not in self.pending:
            ready, _, _ = select.select([self.read_end], [], [], COMMAND_TIMEOUT)
            if not ready:
                self.timed_out = True
                return None
            chunk = os.read(self.read_end, 4096)
            if not chunk:
                return None
            self.pending += chunk
        line, _, self.pending = self.pending.partition(b"\n")
        return line.decode()

    def close(self):
        """Ends bash and whatever its commands left running."""
        try:
            self.process.stdin.close()
        except BrokenPipeError:
            pass
        if self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.process.wait()
        os.close(self.read_end)
        self.errors.close()


def quote(path):
    return "'" + str(path).replace("'", "'\\''") + "'"


def read_text(path):
    try:
        return Path(path).read_text(errors="replace")
    except FileNotFoundError:
        return ""


def environment(tools, pythonpath):
    env = dict(os.environ)
    env["PATH"] = f"{tools}:{env.get('PATH', '/usr/bin:/bin')}"
    if pythonpath:
        paths = [str(Path(pythonpath).resolve())]
        env["PYTHONPATH"] = os.pathsep.join(paths + [env["PYTHONPATH"]] if env.get("PYTHONPATH")
                                            else paths)
    # The same text on every machine: a UTF-8 locale, UTC, an 80-column terminal, no display.
    env.update({"LC_ALL": "C.UTF-8", "TZ": "UTC", "COLUMNS": "80", "MPLBACKEND": "Agg",
                "QT_QPA_PLATFORM": "offscreen"})
    for name in ("PYTHONHOME", "PYTHONSTARTUP", "BASH_ENV", "ENV", "CDPATH"):
        env.pop(name, None)
    return env


def tool_folder(folder, cli):
    """A folder for the front of PATH: trelvane-cli from the build and Debian's python3."""
    folder.mkdir()
    if cli:
        (folder / "trelvane-cli").symlink_to(Path(cli).resolve())
    (folder / "python3").symlink_to(PYTHON)
    return folder


def show(lines, prefix="    "):
    return "\n".join(prefix + line for line in lines) if lines else prefix + "(nothing)"


def check_document(document, cli=None, pythonpath=None, out=sys.stdout):
    """Runs a document's blocks; the number of failures (0: it passed)."""
    name = str(document)
    try:
        found = [block for block in blocks(Path(document).read_text()) if block.info in RUNNABLE]
        parsed = [(block, commands(block) if block.info == "console" else None)
                  for block in found]
    except FormatError as error:
        print(f"{name}: {error}", file=out)
        return 1
    if not found:
        print(f"{name}: no console or python blocks", file=out)
        return 0
    failures = 0
    with tempfile.TemporaryDirectory(prefix="doc-commands-") as temporary:
        temporary = Path(temporary)
        scratch = temporary / "scratch"
        scratch.mkdir()
        work = temporary / "work"
        work.mkdir()
        env = environment(tool_folder(temporary / "tools", cli), pythonpath)
        shell = Shell(scratch, env, work)
        cwd = str(scratch)
        ran = 0
        try:
            for block, block_commands in parsed:
                if block_commands is None:
                    failures += run_python(name, block, cwd, env, work, out)
                    ran += 1
                    continue
                for command in block_commands:
                    status, output, where = shell.run(command.text)
                    ran += 1
                    cwd = where or cwd
                    actual = output_lines(output)
                    if status is None:
                        errors = output_lines(read_text(work / "shell-errors").rstrip())
                        why = (f"took more than {COMMAND_TIMEOUT} s" if shell.timed_out
                               else "ended the shell")
                        print(f"{name}:{command.line}: the command {why}; the document's later "
                              f"commands did not run:\n$ {command.text}\n"
                              f"{show(trimmed(actual + errors))}", file=out)
                        return failures + 1
                    if status != 0:
                        failures += 1
                        print(f"{name}:{command.line}: exit status {status}:\n$ {command.text}\n"
                              f"output:\n{show(trimmed(actual))}", file=out)
                    elif not matches(command.expected, actual):
                        failures += 1
                        print(f"{name}:{command.line}: the output differs:\n$ {command.text}\n"
                              f"expected:\n{show(trimmed(command.expected))}\n"
                              f"actual:\n{show(trimmed(actual))}", file=out)
        finally:
            shell.close()
    print(f"{name}: {ran} commands and scripts, {failures} failed", file=out)
    return failures


def run_python(name, block, cwd, env, work, out):
    script = work / f"block-{block.line}.py"
    script.write_text("\n".join(block.lines) + "\n")
    try:
        done = subprocess.run([PYTHON, str(script)], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              timeout=COMMAND_TIMEOUT, check=False)
    except subprocess.TimeoutExpired:
        print(f"{name}:{block.line}: the python block took more than {COMMAND_TIMEOUT} s",
              file=out)
        return 1
    if done.returncode == 0:
        return 0
    print(f"{name}:{block.line}: the python block exited with {done.returncode}:\n"
          f"{show(output_lines(done.stdout.rstrip()))}", file=out)
    return 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cli", help="the trelvane-cli to put first on PATH")
    parser.add_argument("--pythonpath", help="the folder that holds the trelvane package")
    parser.add_argument("documents", nargs="+", type=Path)
    options = parser.parse_args()
    if options.cli and not shutil.which(options.cli):
        sys.exit(f"doc_commands.py: --cli {options.cli} is not a program")
    failed = sum(check_document(document, options.cli, options.pythonpath)
                 for document in options.documents)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
