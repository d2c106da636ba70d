#!/usr/bin/env bash
# Runs velmora-cli with the arguments of DIR/CASE.args (one argument a line; @DIR@ stands for
# DIR) and compares standard output with CASE.out, the exit status with CASE.status (0 when
# absent) and, when CASE.err exists, standard error with it.
set -u
cli=$1 dir=$2 case=$3
mapfile -t args < "$dir/$case.args"
args=("${args[@]//@DIR@/$dir}")
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
"$cli" "${args[@]}" >"$out" 2>"$err" </dev/null
rc=$?
want_rc=0
[ -f "$dir/$case.status" ] && want_rc=$(<"$dir/$case.status")
status=0
if ! cmp -s "$out" "$dir/$case.out"; then
    echo "standard output differs from $case.out:"
    diff "$dir/$case.out" "$out" | head -40
    status=1
fi
if [ "$rc" != "$want_rc" ]; then
    echo "exit status $rc, expected $want_rc; standard error:"
    cat "$err"
    status=1
fi
if [ -f "$dir/$case.err" ] && ! cmp -s "$err" "$dir/$case.err"; then
    echo "standard error differs from $case.err:"
    diff "$dir/$case.err" "$err"
    status=1
fi
exit $status
