#!/usr/bin/env bash
# Builds the program and starts it on the current X11 display.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
exec build/bin/kestrova "$@"
