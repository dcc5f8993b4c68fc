#!/usr/bin/env bash
# Builds everything and runs every test: unit, gui, x11 (each x11 test starts
# and stops its own Xvfb and window manager), net (servers on 127.0.0.1) and
# the fuzz targets for a bounded time. Without arguments it then runs the
# store's, the engine's and the components' unit and gui tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer (scripts/sanitize.sh, in
# build-sanitize/); KESTROVA_SANITIZE=0 leaves that out. Arguments go to the
# first ctest (and leave the sanitizer run out).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
status=0
(cd build && ctest --output-on-failure --parallel "$(nproc)" --timeout 900 "$@") || status=$?
if (($# == 0)) && [ "${KESTROVA_SANITIZE:-1}" != 0 ]; then
  bash scripts/sanitize.sh --only store,engine,components || status=$?
fi
exit "$status"
