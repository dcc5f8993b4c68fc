#!/usr/bin/env bash
# Builds the program, its tests and the fuzz targets with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang) in build-sanitize/, beside the normal
# build, and runs the unit and gui tests and the fuzzers there. Any report of
# either sanitizer fails the test it happens in.
#
#   scripts/sanitize.sh                 build, then run the unit and gui tests
#                                       and the fuzzers
#   scripts/sanitize.sh --only store,engine,fuzz
#                                       build and run only the unit and gui
#                                       tests of these tests/ folders; the
#                                       folder fuzz stands for the fuzzers
#                                       (tests/fuzz/CMakeLists.txt), a folder
#                                       with _x11 (platform_x11) for its
#                                       desktop tests, and desktop-compile
#                                       for every desktop test's sources,
#                                       read by clang's front end (so what
#                                       clang refuses in them fails here),
#                                       not compiled to code, linked or run
#   scripts/sanitize.sh --build-only [--only ...]
#                                       build, run nothing
#   scripts/sanitize.sh -R phrasetree   further arguments go to ctest
#
# JOBS (default: the number of processors) sets the build's and ctest's
# parallelism; KESTROVA_SANITIZE_BUILD (default build-sanitize) the build
# folder. Leak checking is off for the tests: Qt and the desktop libraries
# keep memory until the process ends, which is no fault of the program (the
# fuzzers check leaks, with the suppressions in tests/fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."

JOBS="${JOBS:-$(nproc)}"
BUILD="${KESTROVA_SANITIZE_BUILD:-build-sanitize}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"

build_only=0
if [ "${1:-}" = "--build-only" ]; then
  build_only=1
  shift
fi
only=()
if [ "${1:-}" = "--only" ]; then
  IFS=, read -r -a only <<<"${2:?--only takes a comma-separated list of tests/ folders}"
  shift 2
fi

# A folder made before the fuzzers joined this build (or by their former
# project of their own) is configured afresh.
if ! grep -qs '^KESTROVA_FUZZ:BOOL=ON$' "$BUILD/CMakeCache.txt" || [ ! -f "$BUILD/build.ninja" ]; then
  rm -f "$BUILD/CMakeCache.txt"
  flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
  # A function called through a pointer of another type is the normal case
  # for Qt's signal and slot machinery.
  flags="$flags -fno-sanitize=function"
  # Line tables are all the sanitizers' reports need (file and line of each
  # frame), and they compile and link faster than full debug information.
  # KESTROVA_FUZZ adds libFuzzer's coverage to every object and the fuzz
  # targets (tests/fuzz), so they share this build's libraries.
  cmake -S . -B "$BUILD" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DKESTROVA_FUZZ=ON >/dev/null
fi

select=()
desktop=()
folders=()
syntax_objects=()
if ((${#only[@]})); then
  # Each folder's test programs (tests/CMakeLists.txt: <folder>_<label>_tests);
  # for fuzz, the fuzz targets.
  targets=()
  folders=()
  for folder in "${only[@]}"; do
    case "$folder" in
    fuzz)
      targets+=(fuzz_targets)
      folders+=(fuzz)
      continue
      ;;
    desktop-compile)
      # The objects of every <folder>_x11_tests program, checked below; what
      # they need generated first (moc, uic) is built with the rest.
      mapfile -t programs < <(ninja -C "$BUILD" -t targets all |
        sed -n 's#^cmake_object_order_depends_target_\([a-z0-9]*_x11_tests\): .*#\1#p')
      for program in "${programs[@]}"; do
        targets+=("cmake_object_order_depends_target_$program")
      done
      mapfile -t syntax_objects < <(ninja -C "$BUILD" -t targets all |
        sed -n 's#^\(tests/CMakeFiles/[a-z0-9]*_x11_tests\.dir/[^:]*\.o\): .*#\1#p')
      ((${#syntax_objects[@]})) || { echo "no desktop test objects in $BUILD" >&2; exit 1; }
      continue
      ;;
    *_x11)
      targets+=("${folder}_tests")
      desktop+=("${folder%_x11}")
      continue
      ;;
    esac
    folders+=("$folder")
    for label in unit gui; do
      if ninja -C "$BUILD" -t query "${folder}_${label}_tests" >/dev/null 2>&1; then
        targets+=("${folder}_${label}_tests")
      fi
    done
  done
  ((${#targets[@]})) || { echo "no unit or gui tests in: ${only[*]}" >&2; exit 1; }
  cmake --build "$BUILD" --parallel "$JOBS" --target "${targets[@]}"
  select=(-R "^($(IFS='|'; echo "${folders[*]:-none}"))_")
else
  cmake --build "$BUILD" --parallel "$JOBS"
fi

# Each object's own compile command with -fsyntax-only for its output and the
# precompiled header's text read as it stands: seconds each, where making the
# objects took minutes. They run side by side, JOBS at a time.
check_syntax() {
  local command
  command=$(ninja -C "$BUILD" -t commands "$1" | tail -n 1)
  command=$(sed -E 's# -Xclang -include-pch -Xclang [^ ]+##; s# -MD -MT [^ ]+ -MF [^ ]+##; s# -o [^ ]+ # -fsyntax-only #' \
    <<<"$command")
  (cd "$BUILD" && bash -c "$command") || { echo "clang refuses $1 (above)" >&2; return 1; }
}
if ((${#syntax_objects[@]})); then
  export BUILD
  export -f check_syntax
  printf '%s\0' "${syntax_objects[@]}" | xargs -0 -n 1 -P "$JOBS" bash -c 'check_syntax "$1"' check_syntax || exit 1
fi

((build_only)) && exit 0

export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd "$BUILD"
status=0
# The fuzz runner of the normal build calls this script: not again here.
unit_stage=0
if ! ((${#only[@]})) || ((${#folders[@]})); then unit_stage=1; fi
if ((unit_stage)) && ! ((${#desktop[@]})); then
  ctest -L 'unit|gui|fuzz' -E '^fuzz_macro_fuzz_run_test$' "${select[@]}" --output-on-failure --parallel "$JOBS" \
    --timeout 900 "$@" || status=$?
elif ((${#desktop[@]})); then
  # The desktop tests asked for, each on an X server of its own, run in the
  # same ctest as the unit and gui tests, so the longest of them starts first
  # and the others fill the processors beside it. Their ASAN_OPTIONS drop the
  # strict string checks (tests/CMakeLists.txt): Qt's xcb platform, which
  # their helper programs use, reads key names through libxkbcommon-x11's
  # strndup on buffers with no NUL after them (strndup reads no further than
  # its bound; the strict check looks for the NUL and reports the buffer's end).
  names=()
  if ((unit_stage)); then
    mapfile -t names < <(ctest -N -L 'unit|gui|fuzz' -E '^fuzz_macro_fuzz_run_test$' "${select[@]}" |
      sed -n 's/^ *Test *#[0-9]*: //p')
  fi
  mapfile -t -O "${#names[@]}" names < <(ctest -N -L x11 -R "^($(IFS='|'; echo "${desktop[*]}"))_" |
    sed -n 's/^ *Test *#[0-9]*: //p')
  ctest -R "^($(IFS='|'; echo "${names[*]}"))\$" --output-on-failure --parallel "$JOBS" --timeout 900 "$@" ||
    status=$?
fi
exit "$status"
