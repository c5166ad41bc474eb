#!/usr/bin/env bash
# Builds the module and the C++ tests with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs both suites under them, then runs the
# C++ tests of the pool, the channel and the progress display, and the
# reference index's count on the pool, under ThreadSanitizer. Any finding
# fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

VENV=${VENV:-.venv}
JOBS=${JOBS:-2}
ASAN_DIR=${ASAN_DIR:-build/asan}
TSAN_DIR=${TSAN_DIR:-build/tsan}
CMAKE="$VENV/bin/cmake"
PY="$PWD/$VENV/bin/python"

export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

echo "== ASan+UBSan build ($ASAN_DIR)"
"$CMAKE" -S . -B "$ASAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORVEX_TESTS=ON -DQUORVEX_SANITIZE=address,undefined -DPython_EXECUTABLE="$PY" >/dev/null
"$CMAKE" --build "$ASAN_DIR" -j "$JOBS"

echo "== C++ tests under ASan+UBSan (leak checking on)"
ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
  "$VENV/bin/ctest" --test-dir "$ASAN_DIR" --output-on-failure -j "$JOBS"

echo "== Python suite under ASan+UBSan"
# The interpreter is not built with ASan, so its runtime is preloaded; the C++
# runtime is preloaded too, because ASan binds the exception-throwing entry
# point at start-up and the interpreter itself does not load libstdc++.
# CPython's own allocations look like leaks at exit, so leak checking is off
# here (the C++ tests above have it on). A small quarantine keeps the tests
# that watch the resident size meaningful.
LD_PRELOAD="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libstdc++.so)" \
ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=8 \
PYTHONPATH="$ASAN_DIR" \
  "$PY" -m pytest tests/python -q -p no:cacheprovider

echo "== ThreadSanitizer build ($TSAN_DIR)"
"$CMAKE" -S . -B "$TSAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORVEX_TESTS=ON -DQUORVEX_MODULE=OFF -DQUORVEX_SANITIZE=thread >/dev/null
"$CMAKE" --build "$TSAN_DIR" --target test_runtime test_regions -j "$JOBS"

echo "== Pool, channel and progress tests under ThreadSanitizer"
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
# TSan cannot fork a process that already has threads: the tests that draw on
# a pseudo-terminal fork, so each runs alone in a fresh process, before any
# thread exists.
pty_tests='Terminal.*:NotATerminal.*'
"$TSAN_DIR/test_runtime" --gtest_filter="-$pty_tests" --gtest_brief=1
"$TSAN_DIR/test_runtime" --gtest_list_tests --gtest_filter="$pty_tests" |
  awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }' |
  while read -r name; do
    "$TSAN_DIR/test_runtime" --gtest_filter="$name" --gtest_brief=1
  done
echo "== The reference index counted by the pool's workers under ThreadSanitizer"
"$TSAN_DIR/test_regions" --gtest_filter='ReferenceIndex.WorkersAndTableSize*' --gtest_brief=1
echo "== sanitizers: no findings"
