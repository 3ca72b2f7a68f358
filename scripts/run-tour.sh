#!/usr/bin/env bash
# Runs the demo under a virtual X server through the tool's stages and saves one picture of each:
#
#     scripts/run-tour.sh build/release/ondrel-demo [folder]
#
# tour-1-scan.png              the window after its first scan
# tour-2-upgrade-question.png  the question before "Upgrade All", data-loss drives in orange
# tour-2-upgrade-running.png   "Upgrade All" under way
# tour-3-upgrade-finished.png  every upgrade ended
# tour-4-analysis.png          "Analyze All" ended: the summaries and the archive links
#
# The pictures go to the folder given (default: docs/ of the repository). The demo works in a
# fresh temporary folder, so every tour starts with the drives as they were built.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ] || [ ! -x "$1" ]; then
  echo "usage: $0 <ondrel-demo binary> [folder for the pictures]" >&2
  exit 2
fi
binary=$(realpath "$1")
repository=$(cd "$(dirname "$0")/.." && pwd)
pictures=$(realpath -m "${2:-$repository/docs}")
stages=(tour-1-scan tour-2-upgrade-question tour-2-upgrade-running tour-3-upgrade-finished tour-4-analysis)

if ! command -v xvfb-run >/dev/null; then
  echo "No xvfb-run: install xvfb and xauth (make demo-deps)." >&2
  exit 1
fi
mkdir -p "$pictures"
for stage in "${stages[@]}"; do rm -f "$pictures/$stage.png"; done
work=$(mktemp -d /tmp/tour.XXXXXX)  # a short path: the archive links show it whole
trap 'rm -rf "$work"' EXIT
cd "$work"

ONDREL_DEMO_SCENE=tour ONDREL_DEMO_TOUR_DIR="$pictures" timeout 300 \
  xvfb-run --auto-servernum --server-args="-screen 0 1400x900x24" "$binary"
for stage in "${stages[@]}"; do
  if [ ! -s "$pictures/$stage.png" ]; then
    echo "The tour did not save $stage.png." >&2
    exit 1
  fi
done
echo "Tour pictures: $pictures/tour-*.png"
