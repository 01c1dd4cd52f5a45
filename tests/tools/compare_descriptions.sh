#!/bin/sh
# compare_descriptions.sh BEFORE AFTER PATH...: describes every file under each PATH with two
# builds of describe_media (BEFORE, say one built from main in a folder of its own, and AFTER)
# at ParseSpeed 0.5, 1 and 0, and prints the lines that differ, file by file. Prints "same"
# and exits 0 when every description is byte for byte the same. A development tool.
#   SPEEDS="0.5" JOBS=4 tests/tools/compare_descriptions.sh /tmp/main/build/tests/describe_media \
#       build/tests/describe_media ../shared/samples /tmp/bench_files
set -u
if [ $# -lt 3 ]; then
    echo "usage: $0 BEFORE AFTER PATH..." >&2
    exit 2
fi
before=$1
after=$2
shift 2
speeds=${SPEEDS:-0.5 1 0}
jobs=${JOBS:-4}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
find "$@" -type f | sort >"$out/files"
# One line a file and speed; each job writes a report only when the two differ.
for speed in $speeds; do
    sed "s|^|$speed |" "$out/files"
done | xargs -P "$jobs" -L 1 sh -c '
    speed=$1; shift; file="$*"
    a=$(timeout 600 "'"$before"'" --ParseSpeed="$speed" "$file" 2>&1)
    b=$(timeout 600 "'"$after"'" --ParseSpeed="$speed" "$file" 2>&1)
    if [ "$a" != "$b" ]; then
        report="'"$out"'/diff.$$.$(date +%s%N)"
        { echo "== $file at ParseSpeed $speed"
          printf "%s\n" "$a" >"$report.a"; printf "%s\n" "$b" >"$report.b"
          diff "$report.a" "$report.b" | grep "^[<>]"; rm -f "$report.a" "$report.b"; } >"$report"
    fi' sh
if ls "$out"/diff.* >/dev/null 2>&1; then
    cat "$out"/diff.*
    exit 1
fi
echo "same ($(wc -l <"$out/files") files at ParseSpeed $speeds)"
