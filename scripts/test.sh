#!/usr/bin/env bash
# Builds everything and runs every test: unit, gui, x11 (each x11 test starts
# and stops its own Xvfb and window manager) and net (servers on 127.0.0.1).
# Without arguments it then builds the store's, the engine's, the
# components' and the platform's unit and gui tests, the platform's desktop
# tests (the bounded read of another program's offer, its thread and its
# drains) and the fuzz targets with AddressSanitizer and
# UndefinedBehaviorSanitizer (scripts/sanitize.sh, in build-sanitize/) and
# runs them there, the fuzzers for a bounded time, and has clang read every
# desktop test's sources there too (clang refuses some of what gcc takes;
# they are not compiled to code, linked or run); the fuzz runner of the
# normal build (fuzz_macro_fuzz_run_test, which builds and runs the same
# fuzzers) is then left out. KESTROVA_SANITIZE=0 leaves the sanitizer stage
# out and keeps the fuzz runner. Arguments go to the first ctest (and leave
# the sanitizer stage out). At the end it says how many seconds each stage
# took, and when the sanitized build beside them ended.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --packages
# Each stage's seconds, said at the end: where a run's time went.
phases=()
phase_start=$SECONDS
phase() {
  phases+=("$1 $((SECONDS - phase_start)) s")
  phase_start=$SECONDS
}
phase packages
# The two builds and the tests' largest files (a 256 MB download among them)
# take about 3 GB. With less free space the compiler and the tests fail in
# ways that look like faults of the program, so the run says so first.
free_mb=$(df -Pk . | awk 'NR == 2 { print int($4 / 1024) }')
echo "Free space for the build and the tests: ${free_mb} MB"
if ((free_mb < 3500)); then
  echo "warning: less than 3.5 GB free; the build or the tests may fail for want of space" >&2
fi
status=0
sanitize=0
if (($# == 0)) && [ "${KESTROVA_SANITIZE:-1}" != 0 ]; then
  sanitize=1
  set -- -E '^fuzz_macro_fuzz_run_test$'
  # The sanitized build runs beside the normal one and then beside its
  # tests, on the processors they leave idle: it is scheduled only when
  # nothing else wants a processor (SCHED_IDLE, where the system has it;
  # else the lowest nice), so the tests do not wait for it and a compiler
  # never takes a processor from a desktop test that wakes up.
  sanitize_folders=store,engine,components,platform,platform_x11,fuzz
  idle=(nice -n 19)
  if chrt --idle 0 true 2>/dev/null; then idle=(chrt --idle 0 nice -n 19); fi
  (
    status=0
    "${idle[@]}" bash scripts/sanitize.sh --build-only --only "$sanitize_folders,desktop-compile" || status=$?
    echo "The sanitized build ended ${SECONDS} s into the run"
    exit "$status"
  ) &
  sanitize_build=$!
fi
bash scripts/setup.sh || status=$?
phase build
if ((status != 0)); then
  ((sanitize)) && { wait "$sanitize_build" || true; }
  printf 'Stages:'; printf ' %s;' "${phases[@]}"; echo " in all ${SECONDS} s"
exit "$status"
fi
# The desktop tests take half the processors' places at most, each with one
# processor, and the other tests the processors they leave
# (tests/CMakeLists.txt: RESOURCE_GROUPS): the unit, gui and net tests run
# beside the desktop tests, which mostly wait, instead of after them, and no
# more desktop tests run side by side than before. --parallel only has to
# leave room for both (a desktop test still counts as two processors there).
# Below four processors a desktop test keeps two to itself, as in a plain
# ctest run.
cores=$(nproc)
resources=()
parallel=$cores
if ((cores >= 4)); then
  mkdir -p build/Testing
  printf '{"version": {"major": 1, "minor": 0}, "local": [{"cpu": [{"id": "0", "slots": %d}], "desktop": [{"id": "0", "slots": %d}]}]}\n' \
    "$cores" $((cores / 2)) >build/Testing/resources.json
  resources=(--resource-spec-file Testing/resources.json)
  parallel=$((2 * cores))
fi
(cd build && ctest --output-on-failure --parallel "$parallel" "${resources[@]}" --timeout 900 "$@") || status=$?
phase tests
desktop_check=0
if ((sanitize)); then
  # A sanitized build that failed fails again, with its messages, below; the
  # desktop tests' check by clang is not made again: its failure is kept.
  wait "$sanitize_build" || desktop_check=1
  phase "waiting for the sanitized build"
  bash scripts/sanitize.sh --only "$sanitize_folders" || status=$?
  phase "sanitized tests and fuzzers"
  if ((desktop_check)) && bash scripts/sanitize.sh --build-only --only desktop-compile >/dev/null 2>&1; then
    desktop_check=0
  fi
  if ((desktop_check)); then
    echo "The desktop tests do not compile with clang (scripts/sanitize.sh --build-only --only desktop-compile)" >&2
    status=1
  fi
fi
printf 'Stages:'; printf ' %s;' "${phases[@]}"; echo " in all ${SECONDS} s"
exit "$status"
