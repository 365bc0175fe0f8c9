#!/usr/bin/env bash
# Runs the wpg tool: ./wpg.sh info|decode|encode ... (./wpg.sh --help).
# (Not ./wpg: that name is the codec's source directory.)
# On first use it installs what the build needs (scripts/setup) and builds
# the tool; afterwards it brings the build up to date quietly before each run.
#   ./wpg.sh ARGS...          the Linux build (build/linux32)
#   ./wpg.sh --win32 ARGS...  the Windows build (build/win32), under Wine
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

preset=linux32
program=wpg
if [ "${1:-}" = "--win32" ]; then
  shift
  preset=win32
  program=wpg.exe
fi
build=$root/build/$preset
tool=$build/bin/$program

log=$(mktemp)
trap 'rm -f "$log"' EXIT
run_quietly() {
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    echo "wpg: '$*' failed" >&2
    exit 1
  fi
}

if [ ! -x "$tool" ]; then
  echo "wpg: first run: setting up and building the $preset tool..." >&2
  run_quietly "$root/scripts/setup"
  run_quietly cmake -S "$root" --preset "$preset"
fi
run_quietly cmake --build "$build" --target wpg

status=0
if [ "$preset" = win32 ]; then
  # Wine sees the Linux file system through its Z: drive, so relative paths
  # and absolute Linux paths both reach the same files.
  "$root/scripts/wine-run" "$build/wineprefix" "$tool" "$@" || status=$?
else
  "$tool" "$@" || status=$?
fi
exit $status
