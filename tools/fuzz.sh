#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS.
# The working corpus grows under the build directory, seeded from
# tests/fuzz/corpus/<target>; an input that crashes or mismatches is copied
# into tests/fuzz/corpus/<target>/, where the C++ tests replay it.
set -euo pipefail
cd "$(dirname "$0")/.."

VENV=${VENV:-.venv}
JOBS=${JOBS:-2}
FUZZ_DIR=${FUZZ_DIR:-build/fuzz}
FUZZ_SECONDS=${FUZZ_SECONDS:-60}
TARGETS=${FUZZ_TARGETS:-fasta_reader myers_search semiglobal_aligner}

CLANG=${CLANG:-$(command -v clang++-19 || command -v clang++ || true)}
if [ -z "$CLANG" ]; then
  echo "clang is missing (as root: apt-get install clang-19 libclang-rt-19-dev)" >&2
  exit 1
fi

"$VENV/bin/cmake" -S . -B "$FUZZ_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$CLANG" -DQUORVEX_MODULE=OFF -DQUORVEX_FUZZ=ON \
  -DQUORVEX_SANITIZE=address,undefined >/dev/null
"$VENV/bin/cmake" --build "$FUZZ_DIR" -j "$JOBS" --target $(printf 'fuzz_%s ' $TARGETS)

failed=0
for name in $TARGETS; do
  work="$FUZZ_DIR/corpus/$name" artifacts="$FUZZ_DIR/artifacts/$name"
  mkdir -p "$work" "$artifacts"
  log="$FUZZ_DIR/$name.log"
  status=0
  "$FUZZ_DIR/fuzz_$name" -max_total_time="$FUZZ_SECONDS" -max_len=4096 -timeout=20 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$work" "tests/fuzz/corpus/$name" \
    >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
  if [ "$status" -ne 0 ]; then
    failed=1
    echo "$name: FINDING after ${runs:-?} executions (log: $log)"
    grep -m 20 -A 8 -E 'mismatch|ERROR|runtime error' "$log" || true
    for found in "$artifacts"/*; do
      [ -f "$found" ] || continue
      keep="tests/fuzz/corpus/$name/$(basename "$found")"
      cp "$found" "$keep"
      echo "  kept as $keep"
    done
  else
    echo "$name: ${runs:-?} executions in ${FUZZ_SECONDS}s, $cov, corpus $(ls "$work" | wc -l) inputs, no findings"
  fi
done
exit "$failed"
