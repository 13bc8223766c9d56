# Sourced by the CI steps that need the 32-bit Windows build (40-win32.sh,
# 45-record.sh, 70-package.sh through tools/package.sh): the win32 preset is
# configured and built once in a run of .ci/run, and each step that sources
# this still runs on its own.
#   qv_win32_build   configures and builds build/win32 unless this run of
#                    .ci/run (QV_CI_RUN, set by .ci/run) built it already
#                    (the caller installs the tools: tools/deps-wine.sh);
#   qv_win32_tools_and_build [package...]
#                    tools/deps-wine.sh with the packages given (mingw-w64,
#                    32-bit wine and those), then qv_win32_build;
#   qv_wine_prefix   the environment and the wine prefix of build/win32 that
#                    every step runs wine in, made on first use;
#   qv_native        prints the native program to compare with: QV_NATIVE,
#                    else build/default/quelvintinout, built when missing;
#   qv_runs_32bit    whether this machine runs wine's 32-bit loader itself;
#                    when not, prints why and fails.
# Expects root (the checkout) to be set.

qv_win32_build() {
  local stamp="$root/build/win32/.qv-ci-run"
  if [ -n "${QV_CI_RUN:-}" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$QV_CI_RUN" ]; then
    echo "win32: build/win32 built earlier in this run"
    return 0
  fi
  local jobs
  jobs=$(bash "$root/tools/cpus.sh")
  if [ "$jobs" -gt 8 ]; then jobs=8; fi
  (cd "$root" && cmake --preset win32 >/dev/null && cmake --build --preset win32 -j "$jobs")
  if [ -n "${QV_CI_RUN:-}" ]; then echo "$QV_CI_RUN" >"$stamp"; fi
}

qv_win32_tools_and_build() {
  bash "$root/tools/deps-wine.sh" "$@"
  qv_win32_build
}

qv_wine_prefix() {
  export WINEDEBUG=-all
  export WINEPREFIX="$root/build/win32/wineprefix"
  export WINEDLLOVERRIDES="mscoree,mshtml="   # no .NET or HTML engine offers
  mkdir -p "$WINEPREFIX"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "win32: making the wine prefix"
    wineboot -i </dev/null >/dev/null 2>&1 || true
  fi
}

qv_native() {
  local native="${QV_NATIVE:-$root/build/default/quelvintinout}"
  if [ ! -x "$native" ]; then
    (cd "$root" && cmake --preset default >/dev/null &&
     cmake --build --preset default --target quelvintinout >&2)
    native="$root/build/default/quelvintinout"
  fi
  echo "$native"
}

# Wine's loader for 32-bit programs is itself a 32-bit x86 program. Some
# virtual machines' kernels refuse every such program (execve: Exec format
# error), and an emulator registered for them (binfmt_misc) runs wine far
# too slowly for CI: a step then leaves its runs under wine out and says so.
qv_runs_32bit() {
  local entry
  for entry in /proc/sys/fs/binfmt_misc/*; do
    if grep -qs '^magic 7f454c4601010100000000000000000002000300' "$entry" && grep -qsx enabled "$entry"; then
      echo "this machine runs 32-bit programs only through an emulator ($(sed -n 's/^interpreter //p' "$entry"))"
      return 1
    fi
  done
  local err
  if ! err=$(wine --version 2>&1 >/dev/null); then
    echo "this machine does not run 32-bit programs, wine's loader among them (${err##*: })"
    return 1
  fi
}
