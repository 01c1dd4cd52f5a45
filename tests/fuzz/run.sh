#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs every tests/fuzz/*_fuzz target on its corpus: the
# seeds its writer made (tests/fuzz/<target>_seeds.cpp) and the inputs earlier runs kept. Any
# crash, leak, timeout or sanitizer report fails the run.
#
# FUZZ_TOTAL_SECONDS (default 1800) is shared among the targets by weight: the container and
# MPEG system targets, whose inputs lead to the most code, have three shares, the others one.
# Each target runs twice, half its time each: at the library's default ParseSpeed (the quick
# parse with its jumps, as a caller that sets none gets) and at 1.0 (every byte read); the
# harnesses that take the speed from their input ignore QUILLON_FUZZ_PARSE_SPEED.
#
# The corpus of each target (the inputs that reached new code) is kept from one run to the
# next in FUZZ_CORPUS_DIR (default: ~/.cache/quillon/fuzz-corpus when it can be made, else the
# build folder); a corpus grown past 2000 files or 200 MiB is first merged down to the inputs
# that still add coverage.
#
# An optional tests/fuzz/<target>.options file gives the target's own libFuzzer options in
# its [libfuzzer] section, one "name = value" a line (max_len, dict, timeout, ...); max_len is
# 400000 unless it says otherwise.
set -euo pipefail
cd "$(dirname "$0")/../.."
total=${FUZZ_TOTAL_SECONDS:-1800}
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

# Three shares for the containers and MPEG systems (MPEG-4, Matroska, MXF, RIFF, transport and
# program streams, ASF, GXF and LXF, packages), one for the rest.
heavy=" mpeg4_fuzz mk_fuzz mxf_fuzz riff_fuzz mpegts_fuzz mpegps_fuzz wm_fuzz gxf_fuzz lxf_fuzz packages_fuzz "
weight_of() { [[ $heavy == *" $1 "* ]] && echo 3 || echo 1; }
shares=0
for target in "${targets[@]}"; do shares=$(( shares + $(weight_of "$(basename "$target")") )); done

corpora=${FUZZ_CORPUS_DIR:-}
if [ -z "$corpora" ]; then
  corpora="${XDG_CACHE_HOME:-${HOME:-/nonexistent}/.cache}/quillon/fuzz-corpus"
  mkdir -p "$corpora" 2>/dev/null && [ -w "$corpora" ] || corpora="$build/corpus"
fi
mkdir -p "$corpora"
echo "fuzzing for ${total}s in all; corpora kept in $corpora"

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
  corpus="$corpora/$name"
  mkdir -p "$corpus"
  cp -n "$seeds/$name"/* "$corpus"/ 2>/dev/null || true
  own_text=$(options_of "tests/fuzz/$name.options")
  own=()
  [ -z "$own_text" ] || mapfile -t own <<<"$own_text"
  args=(-timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/$name-")
  [[ $'\n'$own_text =~ $'\n'-max_len= ]] || args+=(-max_len=400000)
  args+=("${own[@]}")
  log="$build/fuzz-$name.log"
  # A corpus that grew large is merged down first, so that each run starts from inputs that
  # still add coverage and the kept folder stays bounded.
  files=$(find "$corpus" -type f | wc -l)
  bytes=$(du -sk "$corpus" | cut -f1)
  if [ "$files" -gt 2000 ] || [ "$bytes" -gt 204800 ]; then
    merged="$corpus.merged"
    rm -rf "$merged"; mkdir -p "$merged"
    if "$target" -merge=1 "${args[@]}" "$merged" "$corpus" >"$log" 2>&1; then
      rm -rf "$corpus"; mv "$merged" "$corpus"
    else
      cat "$log"
      echo "merging the corpus of $name failed (log: $log)" >&2
      exit 1
    fi
  fi
  seconds=$(( total * $(weight_of "$name") / shares / 2 ))
  [ "$seconds" -ge 5 ] || seconds=5
  for speed in default 1.0; do
    echo "fuzzing $name for ${seconds}s at ParseSpeed $speed: ${args[*]}"
    if QUILLON_FUZZ_PARSE_SPEED=$speed "$target" -max_total_time="$seconds" "${args[@]}" "$corpus" >"$log" 2>&1; then
      tail -n 15 "$log"
    else
      cat "$log"
      echo "fuzzing $name at ParseSpeed $speed failed (log: $log)" >&2
      exit 1
    fi
  done
done
