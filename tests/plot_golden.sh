#!/usr/bin/env bash
# Draws one picture through velmora-cli and compares it with its golden file: DIR/CASE.args
# holds the arguments, one a line (@DIR@ stands for DIR), DIR/CASE.svg the expected picture,
# which must also be well-formed XML. The golden files are the manual's pictures; after a
# deliberate change of the drawing, redraw one with
#   velmora-cli <the arguments of CASE.args> --plot DIR/CASE.svg
# in the C locale.
set -u
cli=$1 dir=$2 case=$3
mapfile -t args < "$dir/$case.args"
args=("${args[@]//@DIR@/$dir}")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
LC_ALL=C "$cli" "${args[@]}" --plot "$tmp/$case.svg" >/dev/null </dev/null || {
    echo "velmora-cli failed on $case"
    exit 1
}
command -v xmllint >/dev/null || { echo "xmllint (libxml2-utils) is missing"; exit 1; }
xmllint --noout "$tmp/$case.svg" || exit 1
if ! cmp -s "$tmp/$case.svg" "$dir/$case.svg"; then
    echo "the picture differs from $case.svg:"
    diff "$dir/$case.svg" "$tmp/$case.svg" | head -40
    exit 1
fi
