#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs every tests/fuzz/*_fuzz target on the seeds its
# writer made (tests/fuzz/<target>_seeds.cpp). Any crash, leak, timeout or sanitizer report
# fails the run.
#
# FUZZ_TOTAL_SECONDS (default 600) is shared among the targets: each runs for the total divided
# by their number, at least 10 seconds. An optional tests/fuzz/<target>.options file gives the
# target's own libFuzzer options in its [libfuzzer] section, one "name = value" a line
# (max_len, dict, timeout, ...); max_len is 400000 unless it says otherwise.
set -euo pipefail
cd "$(dirname "$0")/../.."
total=${FUZZ_TOTAL_SECONDS:-600}
build=${FUZZ_BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DQUILLON_FUZZ=ON -DQUILLON_TESTS=OFF -DQUILLON_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
seeds="$build/seeds"
rm -rf "$seeds"
"$build/tests/fuzz/write_fuzz_seeds" "$seeds"
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

targets=()
for target in "$build"/tests/fuzz/*_fuzz; do
  [ -x "$target" ] && targets+=("$target")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets built" >&2
  exit 1
fi
seconds=$(( total / ${#targets[@]} ))
[ "$seconds" -ge 10 ] || seconds=10

# The [libfuzzer] section of an options file as -name=value arguments.
options_of() {
  local file=$1 section="" line name value
  [ -f "$file" ] || return 0
  while IFS= read -r line || [ -n "$line" ]; do
    line=${line%%#*}
    line=$(echo "$line" | sed -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//')
    [ -n "$line" ] || continue
    if [[ $line =~ ^\[(.*)\]$ ]]; then section=${BASH_REMATCH[1]}; continue; fi
    [ "$section" = libfuzzer ] || continue
    name=$(echo "${line%%=*}" | sed 's/[[:space:]]*$//')
    value=$(echo "${line#*=}" | sed 's/^[[:space:]]*//')
    [[ $name =~ ^[a-z_]+$ ]] || { echo "$file: bad option line: $line" >&2; exit 1; }
    echo "-$name=$value"
  done <"$file"
}

for target in "${targets[@]}"; do
  name=$(basename "$target")
  corpus="$build/corpus-$name"
  rm -rf "$corpus"; mkdir -p "$corpus"
  cp "$seeds/$name"/* "$corpus"/ 2>/dev/null || true
  own_text=$(options_of "tests/fuzz/$name.options")
  own=()
  [ -z "$own_text" ] || mapfile -t own <<<"$own_text"
  args=(-timeout=10 -rss_limit_mb=2048 -print_final_stats=1)
  [[ $'\n'$own_text =~ $'\n'-max_len= ]] || args+=(-max_len=400000)
  args+=("${own[@]}")
  echo "fuzzing $name for ${seconds}s: ${args[*]}"
  log="$build/fuzz-$name.log"
  if "$target" -max_total_time="$seconds" "${args[@]}" "$corpus" >"$log" 2>&1; then
    tail -n 15 "$log"
  else
    cat "$log"
    echo "fuzzing $name failed (log: $log)" >&2
    exit 1
  fi
done
