#!/usr/bin/env bash
# Writes a program's man page with help2man from the program's own --help and --version (and
# each command's --help), so that the page never drifts from the program.
# Usage: man_page.sh PROGRAM OUTPUT.gz VERSION DESCRIPTION [COMMAND...]
set -euo pipefail
program=$1 output=$2 version=$3 description=$4
shift 4
base=$(basename "$program")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The window's program must neither need nor open a display here; Open MPI's start keeps
# allocations until exit, which is not the manual's business in a sanitized build.
export QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0

run=$program
version_string=()
if ! timeout 5 "$program" --version </dev/null 2>&1 | grep -q "^$base [0-9]"; then
  # A program that does not answer --version (yet): a page from the project's version and the
  # description alone, rather than none.
  mkdir "$work/bin"
  run=$work/bin/$base
  printf '#!/bin/sh\nif [ "$1" = --version ]; then echo "%s %s"; else\nprintf "%s\\n\\n%s\\n"; fi\n' \
    "$base" "$version" "Usage: $base [Qt options]" "$description." >"$run"
  chmod +x "$run"
  version_string=(--version-string="$version")
fi

include=$work/include.h2m
{
  if (($#)); then
    echo "[COMMANDS]"
    for command in "$@"; do
      printf '.SS "%s %s"\n' "$base" "$command"
      # roff: a backslash is \e, a hyphen \-, and a line may not begin with a control character.
      # Each "  --option VALUE   text" line of the help becomes a tagged paragraph.
      "$run" "$command" --help </dev/null |
        sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e "s/^[.']/\\\\&&/" |
        awk '/^$/ { next }
             /^ +[^ ].*[^ ]  +[^ ]/ {
               match($0, /^ +[^ ]+( [^ ]+)*  +/)
               tag = substr($0, 1, RLENGTH); text = substr($0, RLENGTH + 1)
               sub(/^ +/, "", tag); sub(/ +$/, "", tag)
               print ".TP"; print "\\fB" tag "\\fR"; print text; next
             }
             { sub(/^ +/, ""); print ".PP"; print }'
    done
  fi
  printf '[SEE ALSO]\n'
  printf '.BR trelvane (1),\n.BR trelvane\\-cli (1);\nthe README and the model in\n'
  printf '.IR /usr/share/doc/trelvane/ .\n'
} >"$include"

help2man --no-info --no-discard-stderr --section=1 --name="$description" \
  "${version_string[@]}" --include="$include" --output="$work/page" "$run"
gzip -9n <"$work/page" >"$output.tmp"
mv "$output.tmp" "$output"
