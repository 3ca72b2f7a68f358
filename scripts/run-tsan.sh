#!/usr/bin/env bash
# Builds the thread-heavy test programs with ThreadSanitizer in build/tsan and runs them.
#
#     scripts/run-tsan.sh                     # the end-to-end tests, then jobs, app_upgrade_panel,
#                                             # analysis and app_main_window
#     scripts/run-tsan.sh end_to_end jobs     # only these test programs (tests/<folder>)
#
# Any report stops its program at once (halt_on_error=1) and fails the run. Only Qt's own code is
# suppressed, in scripts/tsan-suppressions.txt, which says why for each line. JOBS sets the build's
# parallelism (default: the number of processors); TSAN_OPTIONS adds to the options below.
set -euo pipefail

repository=$(cd "$(dirname "$0")/.." && pwd)
build="$repository/build/tsan"
areas=("$@")
if [ ${#areas[@]} -eq 0 ]; then
  areas=(end_to_end jobs app_upgrade_panel analysis app_main_window)
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$repository" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DONDREL_TSAN=ON \
        -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g"
fi
targets=()
for area in "${areas[@]}"; do targets+=("test_$area"); done
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target "${targets[@]}"

export QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$repository/scripts/tsan-suppressions.txt ${TSAN_OPTIONS:-}"

# Runs one test program; a kernel that maps memory where this ThreadSanitizer does not expect it
# (high address-space randomisation) gets a second try without randomisation.
run_program() {
  local program=$1 output status=0
  output=$(mktemp)
  "$program" --gtest_brief=1 2>&1 | tee "$output" || status=${PIPESTATUS[0]}
  if [ "$status" -ne 0 ] && grep -q "unexpected memory mapping" "$output" && command -v setarch >/dev/null; then
    echo "Running again without address-space randomisation." >&2
    status=0
    setarch "$(uname -m)" -R "$program" --gtest_brief=1 || status=$?
  fi
  rm -f "$output"
  return "$status"
}

failed=()
started=$SECONDS
for area in "${areas[@]}"; do
  echo "== test_$area under ThreadSanitizer"
  area_started=$SECONDS
  if (cd "$build/tests" && run_program "./test_$area"); then
    echo "== test_$area: passed in $((SECONDS - area_started)) s"
  else
    echo "== test_$area: FAILED after $((SECONDS - area_started)) s"
    failed+=("$area")
  fi
done
echo "== ThreadSanitizer run: $((SECONDS - started)) s for ${areas[*]}"
if [ ${#failed[@]} -ne 0 ]; then
  echo "== failed: ${failed[*]}" >&2
  exit 1
fi
