#!/usr/bin/env bash
# Runs the demo program: the tool's main window on the emulated drive bay.
#
#     scripts/run-demo.sh build/release/ondrel-demo [--bay 24]
#
# Arguments after the binary go to the demo ("--bay 24": the large bay of 24 drives).
# With a display the window opens for you to use. Without one ($DISPLAY empty) the demo runs
# under a virtual X server, scans its bay, saves a screenshot of its window and stops; the
# screenshot goes to $DEMO_SCREENSHOT (default: build/demo-screenshot.png); $DEMO_BUSY_SCREENSHOT
# names a file for one taken while the first scan runs.
# The demo works in build/ondrel-demo-work (logs, "fwb", "config"), never in a real one.
set -euo pipefail

if [ $# -lt 1 ] || [ ! -x "$1" ]; then
  echo "usage: $0 <ondrel-demo binary> [--bay 24]" >&2
  exit 2
fi
binary=$(realpath "$1")
shift
repository=$(cd "$(dirname "$0")/.." && pwd)
screenshot=$(realpath -m "${DEMO_SCREENSHOT:-$repository/build/demo-screenshot.png}")

mkdir -p "$repository/build" "$(dirname "$screenshot")"
cd "$repository/build"

if [ -n "${DISPLAY:-}" ]; then
  exec "$binary" "$@"
fi

if ! command -v xvfb-run >/dev/null; then
  echo "No display and no xvfb-run: install xvfb (make demo-deps) or run with a display." >&2
  exit 1
fi
rm -f "$screenshot"
busy_screenshot=""
if [ -n "${DEMO_BUSY_SCREENSHOT:-}" ]; then busy_screenshot=$(realpath -m "$DEMO_BUSY_SCREENSHOT"); fi
ONDREL_DEMO_SCREENSHOT="$screenshot" ONDREL_DEMO_BUSY_SCREENSHOT="$busy_screenshot" timeout 120 \
  xvfb-run --auto-servernum --server-args="-screen 0 1400x900x24" "$binary" "$@"
if [ ! -s "$screenshot" ]; then
  echo "The demo did not save its screenshot." >&2
  exit 1
fi
echo "Demo window (no display here): $screenshot"
