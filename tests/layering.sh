#!/usr/bin/env bash
# Fails when a layer includes one above it: Rozurad2 includes nothing of Unit1, ui or cli;
# Unit1 nothing of ui or cli; and no folder but ui/ includes the Qt toolkit.
#
#   tests/layering.sh SOURCE_DIR
set -uo pipefail
root="${1:?usage: layering.sh SOURCE_DIR}"
cd "$root" || exit 2
status=0
check() { # folder, pattern of forbidden includes, what it means
    local hits
    hits=$(grep -rnE --include='*.h' --include='*.cpp' "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($2)" "$1" 2>/dev/null)
    if [ -n "$hits" ]; then
        echo "$3:"
        echo "$hits"
        status=1
    fi
}
qt='Q[A-Za-z]*(>|\.h>)|Qt[A-Za-z]*/'
check Rozurad2 "(\.\./)*(Unit1|ui|cli)/|$qt" "Rozurad2 includes a higher layer or the toolkit"
check Unit1 "(\.\./)*(ui|cli)/|$qt" "Unit1 includes a higher layer or the toolkit"
check cli "(\.\./)*ui/|$qt" "velmora-cli includes the window or the toolkit"
for folder in tests bench fuzz; do
    check "$folder" "$qt" "$folder includes the toolkit"
done
[ $status -eq 0 ] && echo "layering: every include points downwards"
exit $status
