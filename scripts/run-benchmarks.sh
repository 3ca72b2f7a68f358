#!/usr/bin/env bash
# Runs every benchmark program of a build (bench_* in <builddir>/bench). Each program reports its
# ratios against a baseline of the same run and exits non-zero when one is over its limit; this
# script fails when any program does.
set -uo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 <builddir>" >&2
  exit 2
fi
bench_dir="$(cd "$1" && pwd)/bench"
shopt -s nullglob
programs=()
for program in "$bench_dir"/bench_*; do
  if [ -f "$program" ] && [ -x "$program" ]; then programs+=("$program"); fi
done
if [ ${#programs[@]} -eq 0 ]; then
  echo "No benchmark programs in $bench_dir (configure with -DONDREL_BENCH=ON)" >&2
  exit 1
fi
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
passed=0
failed=0
for program in "${programs[@]}"; do
  echo "=== $(basename "$program")"
  if "$program"; then
    passed=$((passed + 1))
  else
    echo "=== $(basename "$program"): a ratio is over its limit (or the program failed)"
    failed=$((failed + 1))
  fi
done
echo "benchmarks: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
