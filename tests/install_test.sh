#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that the installed programs work:
# velmora-cli runs Auto as the build-tree one does, and the window finds its manual.
set -euo pipefail
build=$1 source=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

diff <("$prefix/bin/velmora-cli" Auto) "$source/tests/cli/auto_startup.out"
"$prefix/bin/velmora-cli" --version | grep -qx "velmora-cli [0-9.]*"

if [ -x "$prefix/bin/velmora" ]; then
    manual=$("$prefix/bin/velmora" --manual-path)
    [ "$manual" = "$prefix/share/velmora/matrix.html" ] || { echo "manual at $manual"; exit 1; }
    [ -f "$manual" ] || { echo "no manual at $manual"; exit 1; }
    for plot in eigenvalues singular-values heat-map; do
        [ -f "$(dirname "$manual")/plots/$plot.svg" ] || { echo "no picture $plot.svg"; exit 1; }
    done
    [ "$("$prefix/bin/velmora" --version)" = "Velmora $("$prefix/bin/velmora-cli" --version | cut -d' ' -f2)" ]
fi
[ -f "$prefix/share/applications/velmora.desktop" ]
[ -f "$prefix/share/icons/hicolor/scalable/apps/velmora.svg" ]
echo "installed and working under $prefix"
