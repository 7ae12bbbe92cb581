#!/usr/bin/env bash
# Installs, from Debian's packages, everything the project needs to build, run and test.
# Idempotent: only packages that are missing are installed.
set -euo pipefail

# libFuzzer comes with the clang runtime of the installed clang's major version; before clang is
# installed, Debian's libclang-rt-dev pulls in the runtime of its default clang.
clang_major=$(clang -dumpversion 2>/dev/null | cut -d. -f1 || true)
clang_rt=libclang-rt-dev
[ -z "$clang_major" ] || clang_rt=libclang-rt-$clang_major-dev

packages=(
  # toolchain
  g++ clang "$clang_rt" cmake ninja-build clang-format
  # libraries
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev libcsv-dev nlohmann-json3-dev libmd-dev
  libboost-math-dev libboost-random-dev
  # the window: Qt 6 Widgets, and the free fonts that stand in for the window's faces
  qt6-base-dev qt6-svg-dev libgl-dev fonts-ipafont-gothic fonts-liberation2 fonts-dejavu-core
  # the window tells input given during a run from input given after it by the X server's order
  libxcb1-dev libx11-dev
  # sweeps across machines: Open MPI
  libopenmpi-dev openmpi-bin
  # a real X server for the window's tests and screenshots
  xvfb xauth xdotool x11-utils imagemagick
  # the sweep report is checked as a browser renders it
  chromium
  # the page: the model compiled to WebAssembly by clang 16 for WASI (its libc++, builtins and
  # linker, wasi-libc); its test drives Chromium from Node over the DevTools pipe
  clang-16 lld-16 libc++-16-dev-wasm32 libclang-rt-16-dev-wasm32 wasi-libc nodejs
  # the sweep benchmark reads peak memory with GNU time
  time
  # movies of runs: animated GIF (giflib) and H.264 MP4 (libavcodec, libavformat, libswscale);
  # ffprobe checks them
  libgif-dev libavcodec-dev libavformat-dev libavutil-dev libswscale-dev ffmpeg
  # installing: man pages from --help, the desktop entry's check, shell completion, the Debian
  # package (dpkg-shlibdeps finds its dependencies; CPack tells programs by `file`)
  help2man desktop-file-utils bash-completion man-db dpkg-dev file
  # the Python module (pybind11, for Debian's python3), its arrays and tables, its tests and the
  # example notebook they execute
  pybind11-dev python3-dev python3-numpy python3-pandas python3-pytest python3-nbclient
  python3-ipykernel python3-matplotlib
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}" >&2
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
