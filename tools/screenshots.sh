#!/bin/sh
# Regenerates the pictures in docs/ with the program's own drawing code: the
# README's menu and spiral, and the contact sheet of the icons.
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build/docs -DCMAKE_BUILD_TYPE=Release -DKORVEL_TESTS=OFF >/dev/null
cmake --build build/docs --target screenshots icon -j "$(nproc 2>/dev/null || echo 2)"
build/docs/screenshots docs/menu.png docs/spiral.png
mkdir -p build/docs/sheet
build/docs/icon build/docs/sheet docs/icons.png
