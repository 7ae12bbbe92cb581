#!/usr/bin/env bash
# Builds the Debian package from this build tree (with CPack, from the programs already built),
# installs it into a fresh root with dpkg --root, and checks what a user gets: the programs run
# from the installed path, the man pages show, the completion loads and knows every option and
# value, the desktop entry is valid. Then an upgrade over an older version and a purge, after
# which the root holds nothing of the package.
# Usage: package_test.sh BUILD_DIR CPACK VERSION
set -euo pipefail
build=$1 cpack=$2 version=$3

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: dpkg --root needs root" >&2
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# As the package target makes them: in the build tree, the Python module's package after the
# program's.
rm -f "$build"/*_"$version"_amd64.deb
(cd "$build" && "$cpack" --config CPackConfig.cmake) >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack"; }
debs=()
for made in "$build"/*_"$version"_amd64.deb; do
  [[ $(basename "$made") == python3-* ]] || debs+=("$made")
done
[ ${#debs[@]} -eq 1 ] || fail "not one <name>_${version}_amd64.deb in $(ls "$build"/*.deb)"
deb=${debs[0]}
name=$(dpkg-deb -f "$deb" Package)
depends=$(dpkg-deb -f "$deb" Depends)
echo "package $(basename "$deb"): Depends: $depends" >&2

# Dependencies come from dpkg-shlibdeps: the C library at least, Qt exactly when the window is in.
grep -q 'libc6 (>=' <<<"$depends" || fail "no libc6 version in Depends"
case $name in
  trelvane)
    grep -q 'libqt6widgets6' <<<"$depends" || fail "the window's package lacks Qt in Depends"
    recommends=$(dpkg-deb -f "$deb" Recommends)
    for font in fonts-ipafont-gothic fonts-liberation2 fonts-dejavu-core; do
      grep -q "$font" <<<"$recommends" || fail "$font is not recommended"
    done
    ;;
  trelvane-cli)
    ! grep -qi 'qt' <<<"$depends" || fail "the headless package depends on Qt: $depends"
    ;;
  *) fail "unexpected package name $name" ;;
esac

# An older version of the same package: one file more (gone after the upgrade), the completion
# not yet there (present after it).
dpkg-deb -R "$deb" "$work/old"
sed -i "s/^Version: .*/Version: 0.9.0/" "$work/old/DEBIAN/control"
echo "notes of 0.9.0" >"$work/old/usr/share/doc/trelvane/OLD-NOTES"
rm -r "$work/old/usr/share/bash-completion"
(cd "$work/old" && find usr -type f -exec md5sum {} + >DEBIAN/md5sums)
dpkg-deb --root-owner-group -b "$work/old" "$work/old.deb" >/dev/null

# A fresh root with an empty dpkg database.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/log"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
listing() { (cd "$root" && find . -path ./var/lib/dpkg -prune -o -path ./var/log -prune -o -print | sort); }
listing >"$work/before"
dpkg_root() { dpkg --root="$root" --force-depends --log=/dev/null "$@" >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log" >&2; fail "dpkg $*"; }; }
installed() { dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status} ${Version}' "$name" 2>/dev/null || true; }

dpkg_root -i "$work/old.deb"
[ "$(installed)" = "install ok installed 0.9.0" ] || fail "the old version: $(installed)"
[ -f "$root/usr/share/doc/trelvane/OLD-NOTES" ] || fail "the old version's own file"
dpkg_root -i "$deb"
[ "$(installed)" = "install ok installed $version" ] || fail "the upgrade: $(installed)"
[ ! -e "$root/usr/share/doc/trelvane/OLD-NOTES" ] || fail "the upgrade left the old version's file"

# The programs, from the installed path, with the host's libraries.
cli=$root/usr/bin/trelvane-cli
"$cli" --version | grep -q "^trelvane-cli $version" || fail "trelvane-cli --version"
"$cli" run --seed 1 >"$work/run.log" || fail "trelvane-cli run --seed 1"
grep -q "Normal End of Job" "$work/run.log" || fail "the run log has no end"
"$build/cli/trelvane-cli" run --seed 1 | cmp -s - "$work/run.log" ||
  fail "the installed program's run differs from the build's"

# The man pages, as man shows them.
pages=(trelvane-cli)
[ "$name" = trelvane-cli ] || pages+=(trelvane)
for page in "${pages[@]}"; do
  file=$root/usr/share/man/man1/$page.1.gz
  [ -f "$file" ] || fail "no man page $page(1)"
  MANWIDTH=100 MANPAGER=cat man -l "$file" >"$work/man.txt" 2>/dev/null || fail "man -l $page.1.gz"
  grep -q "^NAME" "$work/man.txt" && grep -q "$page - " "$work/man.txt" || fail "$page(1) has no NAME"
done
# trelvane-cli(1) holds every command's options.
MANWIDTH=100 MANPAGER=cat man -l "$root/usr/share/man/man1/trelvane-cli.1.gz" >"$work/man.txt" 2>/dev/null
for word in "trelvane-cli sweep" "trelvane-cli merge" "--base-seed" "--rounds-csv" "--quiet-rounds" "--report" \
  "--ordered" "--dispatch"; do
  grep -q -- "$word" "$work/man.txt" || fail "trelvane-cli(1) lacks $word"
done

# The completion loads, and offers each command's options and each option's accepted values.
completion=$root/usr/share/bash-completion/completions/trelvane-cli
bash -c "source '$completion' && complete -p trelvane-cli" | grep -q _trelvane_cli ||
  fail "the completion does not load"
complete_words() { # the words the completion offers after the given command line
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _trelvane_cli
           printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" trelvane-cli "$@" | sort
}
for command in run sweep merge summarize plot bench design analyze; do
  # The options as the help lists them, one per line (`  -q,--quiet`, `  --seed N`).
  "$cli" "$command" --help | grep -oE '^ +(-[a-z],)?--[a-z][a-z-]*' | sed 's/.*--/--/' |
    sort -u >"$work/flags"
  missing=$(complete_words "$command" -- | comm -23 "$work/flags" -)
  [ -z "$missing" ] || fail "the completion of '$command' lacks $missing"
done
for group in rounds area dim-size dist-stress distance-par impact threshold grid radius minority \
  strength-max engine; do
  # Every value the completion offers is one the program takes (a run of one round each).
  offered=$(complete_words run "--$group" "")
  [ -n "$offered" ] || fail "--$group: the completion offers nothing"
  for value in $offered; do
    rounds=(--rounds 1)
    [ "$group" != rounds ] || rounds=()
    "$cli" run --seed 1 "${rounds[@]}" "--$group" "$value" >/dev/null 2>&1 ||
      fail "--$group: the completion offers $value, which the program refuses"
  done
done
[ "$(complete_words sweep --impact 'd,d^1')" = "$(printf 'd,d^1/2\nd,d^1/4')" ] ||
  fail "a sweep's value list is not completed after its comma"

# The window's menu entry and icon.
if [ "$name" = trelvane ]; then
  entry=$root/usr/share/applications/trelvane.desktop
  desktop-file-validate "$entry" || fail "desktop-file-validate"
  grep -q '^Exec=trelvane$' "$entry" && [ -x "$root/usr/bin/trelvane" ] || fail "the entry's program"
  [ -f "$root/usr/share/icons/hicolor/scalable/apps/trelvane.svg" ] || fail "the icon"
fi
for doc in README.md LICENSE CITATION.cff docs/model.md; do
  [ -f "$root/usr/share/doc/trelvane/$doc" ] || fail "no $doc in share/doc/trelvane"
done

# Removing the package leaves nothing behind.
dpkg_root --purge "$name"
[ -z "$(installed | grep installed)" ] || fail "still installed after purge: $(installed)"
listing | diff "$work/before" - >&2 || fail "files left behind after the purge"
echo "package $name $version: installed, upgraded from 0.9.0 and purged cleanly" >&2
