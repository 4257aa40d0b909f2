#!/usr/bin/env bash
# Draws how the project's own libraries and the program link into docs/architecture.svg, from what
# CMake knows (the filter is CMakeGraphVizOptions.cmake). Run it after adding, removing or relinking
# a library, and commit the SVG.
# Usage: scripts/architecture-graph.sh [build folder]   (default: build-graph, configured here with no
# tests, benchmarks or fuzz targets; only CMake's configure step runs, nothing is compiled)
set -euo pipefail
cd "$(dirname "$0")/.."
folder=${1:-build-graph}

# graphviz is needed only here, not to build, run or test, so it is not in setup.sh's list.
if ! command -v dot >/dev/null; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "Installing: graphviz" >&2
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends graphviz >/dev/null
fi

if [ ! -f "$folder/CMakeCache.txt" ]; then
  ./scripts/configure.sh "$folder" -DTTU_BUILD_TESTS=OFF -DTTU_BUILD_BENCH=OFF \
    -DTTU_BUILD_FUZZ=OFF -DTTU_BUILD_MANPAGE=OFF
fi
# CMake writes one more file per library beside the graph when asked for it; a folder of its own
# keeps the old ones out of the way.
rm -rf "$folder/graphviz"
mkdir -p "$folder/graphviz"
cmake --graphviz="$folder/graphviz/architecture.dot" -S . -B "$folder" >/dev/null
dot -Tsvg "$folder/graphviz/architecture.dot" -o docs/architecture.svg
echo "docs/architecture.svg: $(grep -c '^    "node[0-9]*" \[' "$folder/graphviz/architecture.dot") targets" >&2
