#!/usr/bin/env bash
# A fresh machine without the packages that only the benchmarks compare against:
#
#     configure_test.sh <source-dir>
#
# configures a scratch tree of <source-dir> as plain `cmake -S . -B build` does
# (benchmarks on), with pugixml and RapidXML taken as missing, and checks that
# the configure succeeds with one message for each of them and that
# wddx_bench's source compiles without them. Only that one source is compiled:
# the rest of the tree is the same as in every other build. Prints what fails
# and exits 1.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 <source-dir>" >&2
  exit 2
fi
source_dir=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/trel-bench-configure.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "configure_test: $*" >&2
  exit 1
}

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$source_dir" -B "$work/build" -G Ninja -DTREL_BENCH=ON "${launcher[@]}" \
  -DCMAKE_DISABLE_FIND_PACKAGE_pugixml=ON -DCMAKE_DISABLE_FIND_PACKAGE_RapidXML=ON >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; fail "the configure fails without pugixml and RapidXML"; }

for package in pugixml RapidXML; do
  count=$(grep -c "wddx_bench: $package not found" "$work/configure.log" || true)
  [ "$count" = 1 ] || { cat "$work/configure.log"; fail "$count messages on the missing $package, not 1"; }
done

cmake --build "$work/build" --target bench/CMakeFiles/wddx_bench.dir/wddx_bench.cpp.o >"$work/build.log" 2>&1 ||
  { cat "$work/build.log"; fail "wddx_bench.cpp does not compile without pugixml and RapidXML"; }
echo "configure_test: the benchmarks configure and wddx_bench compiles without pugixml and RapidXML"
