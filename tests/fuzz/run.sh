#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time on seeds written by our
# own fixture writers. Any crash, leak, timeout or sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${FUZZ_SECONDS:-60}
build=${FUZZ_BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DQUILLON_FUZZ=ON -DQUILLON_TESTS=OFF -DQUILLON_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
seeds="$build/seeds"
rm -rf "$seeds"
"$build/tests/fuzz/write_fuzz_seeds" "$seeds"
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
for target in "$build"/tests/fuzz/*_fuzz; do
  name=$(basename "$target")
  corpus="$build/corpus-$name"
  rm -rf "$corpus"; mkdir -p "$corpus"
  cp "$seeds"/* "$corpus"/ 2>/dev/null || true
  echo "fuzzing $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=400000 -print_final_stats=1 "$corpus" 2>&1 | tail -n 15
done
