#!/usr/bin/env bash
# Builds everything and runs every test: unit, gui, x11 (each x11 test starts
# and stops its own Xvfb and window manager) and net (servers on 127.0.0.1).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cd build
ctest --output-on-failure --parallel "$(nproc)" --timeout 900 "$@"
