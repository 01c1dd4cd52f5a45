#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine:
#   ./build.sh test          install what is missing, build, run the whole test suite
#   ./build.sh run           install what is missing, build, write a sample DV file with our own
#                            DIF writer and run quillon --header --footer on it
#   ./build.sh run ARGS...   the same build, then quillon ARGS...
# BUILD_DIR (default build), BUILD_TYPE (a CMake build type; default RelWithDebInfo) and
# SANITIZE=1 (AddressSanitizer + UBSan) select the build.
set -euo pipefail
cd "$(dirname "$0")"

# Everything the build says goes to stderr, so that standard output carries only the test
# runner's report or quillon's own (`./build.sh run --XML f.dv > out.xml` is the XML alone).
exec 3>&1 1>&2

packages=(cmake ninja-build g++ libgtest-dev zlib1g-dev libtinyxml2-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi

build_dir=${BUILD_DIR:-build}
sanitize=OFF
[ "${SANITIZE:-0}" = 1 ] && sanitize=ON
type_args=()
[ -n "${BUILD_TYPE:-}" ] && type_args=(-DCMAKE_BUILD_TYPE="$BUILD_TYPE")
cmake -S . -B "$build_dir" -G Ninja -DQUILLON_SANITIZE=$sanitize "${type_args[@]}" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"

what=${1:-test}
case "$what" in
  test)
    export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
    ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)" >&3
    ;;
  run)
    shift
    if [ $# -eq 0 ]; then
      "$build_dir/tests/write_sample_dv" "$build_dir/sample.dv"
      set -- --header --footer "$build_dir/sample.dv"
    fi
    exec "$build_dir/quillon" "$@" 1>&3 3>&-
    ;;
  *)
    echo "usage: $0 test | run [ARGS...]" >&2
    exit 2
    ;;
esac
