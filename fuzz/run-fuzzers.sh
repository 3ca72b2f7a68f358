#!/usr/bin/env bash
# Runs every libFuzzer program of a build (fuzz_* in <builddir>/fuzz) for the given number of
# seconds each, starting from its seeds in fuzz/corpus/<name>/ and the corpus it grew before.
# Grown corpora and crash reproducers stay in the build folder; fails when a program finds one.
set -uo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 <builddir> <seconds>" >&2
  exit 2
fi
source_dir="$(cd "$(dirname "$0")" && pwd)"
build_dir="$(cd "$1" && pwd)"
seconds="$2"
shopt -s nullglob
programs=()
for program in "$build_dir"/fuzz/fuzz_*; do
  if [ -f "$program" ] && [ -x "$program" ]; then programs+=("$program"); fi
done
if [ ${#programs[@]} -eq 0 ]; then
  echo "No fuzz programs in $build_dir/fuzz (configure with clang and -DONDREL_FUZZ=ON)" >&2
  exit 1
fi
failed=0
for program in "${programs[@]}"; do
  name="$(basename "$program")"
  name="${name#fuzz_}"
  grown="$build_dir/fuzz/corpus/$name"
  artifacts="$build_dir/fuzz/artifacts/$name/"
  mkdir -p "$grown" "$artifacts"
  options=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts")
  if [ -f "$source_dir/$name.dict" ]; then options+=(-dict="$source_dir/$name.dict"); fi
  seeds=()
  if [ -d "$source_dir/corpus/$name" ]; then seeds+=("$source_dir/corpus/$name"); fi
  echo "=== fuzz_$name for $seconds s"
  if ! "$program" "${options[@]}" "$grown" "${seeds[@]}"; then
    echo "=== fuzz_$name found a failure; reproducers in $artifacts"
    failed=$((failed + 1))
  fi
done
echo "fuzzing: ${#programs[@]} programs, $failed failed"
[ "$failed" -eq 0 ]
