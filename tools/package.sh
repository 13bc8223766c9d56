#!/usr/bin/env bash
# Builds the three release packages into build/packages/:
#   quelvintinout-<version>-win32.zip         (win32 preset, CPack ZIP)
#   quelvintinout_<version>_<arch>.deb        (default preset, CPack DEB)
#   quelvintinout-<version>-linux-<arch>.tar.gz (default preset, CPack TGZ)
# The zip: quelvintinout.exe, qvtrace.exe, quelvintinout.ini, README.txt (the
# bench day), docs\*.txt (docs\README.txt the project's README), VERSION,
# SHA256SUMS, simulated-board\ (VOK.DLL, boardsim.ini, README.txt) and
# record\ (VOK.DLL, vokrec.ini), every text and .ini with CR LF line ends.
# The .deb and the tarball: usr/bin/quelvintinout and usr/bin/qvtrace;
# usr/share/doc/quelvintinout/ with README.md, docs/*.md, VERSION,
# changelog.gz, copyright, examples/quelvintinout.ini and
# examples/boardsim.ini; the man pages quelvintinout(1), qvtrace(1) and
# boardsim.ini(5).
# .ci/steps/70-package.sh holds the exact lists.
# Both presets are configured again first, so the version names the commit
# that is checked out (in a run of .ci/run the win32 build of that run, made
# at its commit, is taken as it is). Installs the cross compiler and dpkg's tools when the
# machine lacks them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/tools/deps.sh" g++-mingw-w64-i686-posix binutils-mingw-w64-i686 dpkg-dev file
cd "$root"
out="$root/build/packages"
rm -rf "$out"
mkdir -p "$out"
jobs=$(bash "$root/tools/cpus.sh")
if [ "$jobs" -gt 8 ]; then jobs=8; fi
shopt -s nullglob
. "$root/.ci/lib/win32.sh"
for preset in default win32; do
  if [ "$preset" = win32 ]; then
    qv_win32_build   # once in a run of .ci/run, at its commit
  else
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
  fi
  stage="$out/staging-$preset"
  if ! (cd "build/$preset" && cpack -B "$stage" >"$out/cpack-$preset.log" 2>&1); then
    cat "$out/cpack-$preset.log"
    exit 1
  fi
  made=("$stage"/*.zip "$stage"/*.deb "$stage"/*.tar.gz)
  if [ "${#made[@]}" = 0 ]; then
    echo "package: cpack made nothing in build/$preset"
    exit 1
  fi
  mv "${made[@]}" "$out"/
  rm -rf "$stage" "$out/cpack-$preset.log"
done
ls -1 "$out"
