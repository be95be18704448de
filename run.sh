#!/usr/bin/env bash
# Builds paksniff and runs it. With no arguments it lists the demo collection
# that the build writes (one file for every compressor and mark); given a
# directory, it lists that directory and everything below it instead. Any
# further arguments are paksniff options, e.g. ./run.sh ~/dos /V /N
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$here/build"

"$here/deps.sh"
cmake -S "$here" -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target paksniff demo >/dev/null

if [ $# -gt 0 ] && [ -d "$1" ]; then
  dir="$1"
  shift
else
  dir="$build/demo"
fi
# A directory is named with a trailing slash; /L walks the tree below it.
exec "$build/paksniff" "${dir%/}/" /L "$@"
