#!/usr/bin/env bash
# velmora-cli with files that are not plain: out of memory while reading, computing and
# opening (under a virtual-memory limit), the result saved to standard output through a pipe,
# and a pane read from a FIFO. Everything is made in a temporary folder of its own.
#
#   cli_files_test.sh VELMORA_CLI
set -u
cli=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# ---- Out of memory -------------------------------------------------------------------------
# AddressSanitizer reserves far more address space than any limit here leaves, and ends the
# program on an allocation failure instead of throwing: the memory cases need a plain build.
if grep -q __asan_init "$cli"; then
    echo "out-of-memory cases skipped: the program is built with AddressSanitizer"
else
    # One row of 12 000 zeros: Norm(A) asks for a 12 000 x 12 000 V (2.3 GB).
    printf '0 %.0s' $(seq 12000) >"$work/row.txt"
    # A sparse file of 8 GB: reading it as a pane or a project asks for all of it.
    truncate -s 8G "$work/huge"
    run_limited() { (ulimit -v 1000000 && "$cli" "$@") >"$work/out" 2>"$work/err" </dev/null; }

    run_limited --a "$work/row.txt" Dim\(A\) Norm\(A\) Det\(A\)
    rc=$?
    [ $rc -eq 1 ] || fail "Norm(A): exit $rc, expected 1"
    [ "$(cat "$work/err")" = "Out of memory." ] || fail "Norm(A): stderr $(head -c 200 "$work/err")"
    # The earlier result is printed whole; the failed command keeps its bare title.
    [ "$(tail -n 1 "$work/out")" = "Norm(A)" ] || fail "Norm(A): the title is not the last line"
    grep -q '^ *1\*12000$' "$work/out" || fail "Norm(A): Dim(A) is missing"

    # Standard input without end: the read must fail, not stop short at what fitted.
    yes '0 0 0 0 0 0 0 0' | head -c 1500000000 | { (ulimit -v 1000000 && "$cli" --a - A) >"$work/out" 2>"$work/err"; echo $? >"$work/rc"; }
    rc=$(cat "$work/rc")
    [ "$rc" -eq 1 ] || fail "--a - of 1.5 GB: exit $rc, expected 1"
    [ "$(cat "$work/err")" = "Out of memory." ] || fail "--a -: stderr $(head -c 200 "$work/err")"

    for option in --a --open; do
        run_limited "$option" "$work/huge" A
        rc=$?
        [ $rc -eq 1 ] || fail "$option of 8 GB: exit $rc, expected 1"
        [ "$(cat "$work/err")" = "Out of memory." ] || fail "$option: stderr $(head -c 200 "$work/err")"
    done
fi

# ---- Standard output as a save target --------------------------------------------------------
# Through a pipe, /dev/stdout is a FIFO: the result file goes into it, then the printed pane.
"$cli" A --save-result /dev/stdout </dev/null | od -An -c | tr -s ' \n' ' ' >"$work/piped"
expected=$( { printf 'A=\r\n'; printf '          1          0          0\r\n'
              printf '          0          1          0\r\n'; printf '          0          0          1\r\n\r\n'
              printf 'A=\n'; printf '          1          0          0\n'
              printf '          0          1          0\n'; printf '          0          0          1\n\n'
            } | od -An -c | tr -s ' \n' ' ')
[ "$(cat "$work/piped")" = "$expected" ] || fail "--save-result /dev/stdout: $(cat "$work/piped")"

# ---- A pane from a FIFO, with CR line ends ---------------------------------------------------
mkfifo "$work/pane"
# The writer gives up after a while, so a program that never opens the FIFO fails the case
# instead of hanging the test.
timeout 20 bash -c 'printf "1 2\r3 4\r" >"$1"' - "$work/pane" &
out=$("$cli" --a "$work/pane" 'Dim(A)' </dev/null)
wait
[ "$(echo "$out" | tr -d ' ')" = "$(printf 'Dim(A)=\n\n2*2')" ] || fail "FIFO pane: $out"

if [ $failures -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "all cases passed"
