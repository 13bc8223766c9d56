#!/usr/bin/env bash
# Installs, like tools/deps.sh, what the machine lacks for building the
# 32-bit Windows program and running it under wine (mingw-w64 i686 with
# posix threads, 32-bit wine), adding the i386 architecture first when dpkg
# does not have it. Usage: tools/deps-wine.sh [extra-package...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "deps: adding the i386 architecture"
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
  $SUDO dpkg --add-architecture i386
  $SUDO apt-get update -qq
fi
# xvfb (and xauth, which xvfb-run needs): a display, so that wine gives a
# program a real console (the console key test of .ci/steps/40-win32.sh).
bash "$root/tools/deps.sh" g++-mingw-w64-i686-posix binutils-mingw-w64-i686 libz-mingw-w64-dev wine wine32:i386 xvfb xauth "$@"
