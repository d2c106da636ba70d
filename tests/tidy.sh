#!/usr/bin/env bash
# clang-tidy over the library, the core and velmora-cli with the checks of
# .clang-tidy; any finding fails.
#
#   tests/tidy.sh CLANG_TIDY BUILD_DIR SOURCE_DIR
set -uo pipefail
tidy="$1" build="$2" root="$3"
cd "$root" || exit 2
files=(Rozurad2/*.cpp Unit1/*.cpp cli/*.cpp)
out=$("$tidy" -p "$build" --quiet "${files[@]}" 2>&1)
status=$?
findings=$(grep -E '(warning|error):' <<<"$out")
if [ $status -ne 0 ] || [ -n "$findings" ]; then
    echo "$out"
    exit 1
fi
echo "clang-tidy: ${#files[@]} files clean"
