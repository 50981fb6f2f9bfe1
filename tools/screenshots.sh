#!/bin/sh
# Regenerates the README's pictures with the program's own drawing code.
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build/docs -DCMAKE_BUILD_TYPE=Release -DKORVEL_TESTS=OFF >/dev/null
cmake --build build/docs --target screenshots -j "$(nproc 2>/dev/null || echo 2)"
build/docs/screenshots docs/menu.png docs/spiral.png
