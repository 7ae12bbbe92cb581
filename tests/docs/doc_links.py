#!/usr/bin/python3
"""Checks the relative links and images of README.md and docs/**/*.md.

    doc_links.py [--root SOURCE] [DOCUMENT ...]

Every relative link or image target ([text](target), ![alt](target), [name]: target, and the
src and href of HTML tags) must name a file or folder of the repository, relative to the
document (or to the repository's root when it starts with /); a #anchor into a Markdown
document (or the document itself) must be one of its headings' anchors as GitHub makes them:
the heading's text lower-cased, punctuation removed except - and _, each space a -, and
repeated anchors numbered -1, -2, ...; an id="..." or name="..." in the document counts too.
Links with a scheme (https:, mailto:, ...) are not fetched. Links inside code are not links.
Prints every broken link with its document and line; exit status 1 if any.
"""

import argparse
import re
import sys
from pathlib import Path
from urllib.parse import unquote

# ](target) or ](target "title"); a target may hold balanced parentheses.
INLINE = re.compile(r"\]\(\s*(<[^>]*>|[^()\s]*(?:\([^()\s]*\)[^()\s]*)*)"
                    r"(?:\s+(?:\"[^\"]*\"|'[^']*'))?\s*\)")
DEFINITION = re.compile(r"^ {0,3}\[[^\]]+\]:\s*(<[^>]*>|\S+)")
HTML = re.compile(r"<[a-zA-Z][^>]*?\b(?:src|href)\s*=\s*[\"']([^\"']*)[\"']")
ANCHOR_ATTRIBUTE = re.compile(r"\b(?:id|name)\s*=\s*[\"']([^\"']+)[\"']")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")
ATX = re.compile(r"^ {0,3}(#{1,6})(?:[ \t]+(.*?))?(?:[ \t]+#+)?[ \t]*$")
SETEXT = re.compile(r"^ {0,3}(=+|-+)[ \t]*$")
FENCE = re.compile(r"^\s*(`{3,}|~{3,})")


def prose_lines(text):
    """(line number, line) of the lines outside fenced code, code spans blanked."""
    lines = []
    fence = None
    for number, line in enumerate(text.split("\n"), 1):
        opening = FENCE.match(line)
        if fence:
            if opening and opening.group(1)[0] == fence[0] and len(opening.group(1)) >= len(fence) \
                    and not line.strip().strip(fence[0]):
                fence = None
            continue
        if opening:
            fence = opening.group(1)
            continue
        lines.append((number, re.sub(r"(`+)(.+?)\1", lambda m: " " * len(m.group(0)), line)))
    return lines


def heading_text(markdown):
    """A heading's text as GitHub renders it: links, HTML and emphasis reduced to their text,
    code spans to their text as it is."""
    parts = re.split(r"((`+).+?\2)", markdown)
    text = ""
    for i in range(0, len(parts), 3):
        prose = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", parts[i])
        prose = re.sub(r"<[^>]+>", "", prose)
        prose = re.sub(r"(\*+)(.+?)\1", r"\2", prose)
        prose = re.sub(r"(?<![\w])(_+)(.+?)\1(?![\w])", r"\2", prose)
        text += prose.replace("\\", "")
        if i + 1 < len(parts):
            text += parts[i + 1].strip("`").strip()
    return text.strip()


def slug(text):
    """GitHub's anchor of a heading's rendered text (before numbering repeats)."""
    return re.sub(r"[^\w\- ]", "", text.lower()).replace(" ", "-")


def anchors(text):
    """The anchors of a Markdown document: its headings' slugs, repeats numbered, and the
    id and name attributes of its HTML."""
    found = set()
    counts = {}
    lines = prose_lines(text)
    raw = text.split("\n")
    previous = None
    for number, line in lines:
        heading = None
        atx = ATX.match(line)
        setext = SETEXT.match(line)
        if atx:
            heading = ATX.match(raw[number - 1]).group(2) or ""
        elif setext and previous and previous[0] == number - 1 and previous[1].strip() \
                and not previous[1].lstrip().startswith(("-", "*", "+", ">", "|", "#")):
            heading = raw[number - 2].strip()
        previous = (number, line)
        found |= set(ANCHOR_ATTRIBUTE.findall(line))
        if heading is None:
            continue
        base = slug(heading_text(heading))
        candidate = base
        while candidate in found:
            counts[base] = counts.get(base, 0) + 1
            candidate = f"{base}-{counts[base]}"
        found.add(candidate)
    return found


def targets(text):
    """(line number, target) of every link and image of a document."""
    found = []
    for number, line in prose_lines(text):
        for pattern in (INLINE, DEFINITION, HTML):
            for match in pattern.finditer(line):
                target = match.group(1)
                if target.startswith("<") and target.endswith(">"):
                    target = target[1:-1]
                found.append((number, target))
    return found


def check(document, root, cache):
    """The broken links of one document: (line, target, reason)."""
    broken = []
    text = document.read_text()
    for number, target in targets(text):
        if SCHEME.match(target):
            continue
        path, _, anchor = target.partition("#")
        if not path and not anchor:
            broken.append((number, target, "empty link"))
            continue
        if path:
            base = root if path.startswith("/") else document.parent
            resolved = (base / unquote(path.lstrip("/"))).resolve()
            if not resolved.is_relative_to(root):
                broken.append((number, target, "leaves the repository"))
                continue
            if not resolved.exists():
                broken.append((number, target, f"no such file: {resolved.relative_to(root)}"))
                continue
        else:
            resolved = document.resolve()
        if not anchor or resolved.suffix.lower() != ".md" or resolved.is_dir():
            continue
        if resolved not in cache:
            cache[resolved] = anchors(resolved.read_text())
        if unquote(anchor) not in cache[resolved]:
            broken.append((number, target,
                           f"no heading with the anchor #{anchor} in {resolved.relative_to(root)}"))
    return broken


def documents(root):
    return [root / "README.md"] + sorted((root / "docs").rglob("*.md"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", type=Path, default=Path(__file__).resolve().parents[2],
                        help="the repository (default: this file's)")
    parser.add_argument("documents", nargs="*", type=Path,
                        help="the documents (default README.md and docs/**/*.md)")
    options = parser.parse_args()
    root = options.root.resolve()
    checked = [path.resolve() for path in options.documents] or documents(root)
    cache = {}
    count = 0
    for document in checked:
        for number, target, reason in check(document, root, cache):
            print(f"{document.relative_to(root)}:{number}: ({target}): {reason}")
            count += 1
    print(f"{len(checked)} documents, {count} broken links")
    sys.exit(1 if count else 0)


if __name__ == "__main__":
    main()
