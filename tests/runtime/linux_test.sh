#!/bin/sh
# The shipped generator on Linux runs on the kernel alone: no interpreter, no
# C library, and a run makes exactly the system calls doc/runtime.md names for
# its CPU. Built for another CPU, it runs under the emulator, whose log of
# system calls stands for strace.
#   linux_test.sh GENERATOR LISTING CPU NM [EMULATOR]
set -u
generator=$(cd "$(dirname "$1")" && pwd)/$(basename "$1") listing=$2 cpu=$3 nm=$4 emulator=${5:-}
passed=0 failed=0
check() { if eval "$2"; then passed=$((passed + 1)); else printf 'FAIL: %s\n' "$1"; failed=$((failed + 1)); fi; }
work=$(mktemp -d "${TMPDIR:-/tmp}/runtime-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

headers=$(readelf -lW "$generator")
check "no program interpreter" '! printf "%s" "$headers" | grep -q INTERP'
check "no dynamic section" '! printf "%s" "$headers" | grep -q DYNAMIC'
symbols=$("$nm" "$generator")
check "no C library inside" '! printf "%s" "$symbols" | grep -q -e __libc_start_main -e _IO_stdin_used -e __libc_malloc'
check "its own entry" 'printf "%s" "$symbols" | grep -q " T tervalo_start$"'

# The calls of a run that writes a new file, as doc/runtime.md lists them in the
# column of this CPU; the log's lines start with the process number.
expected=$(sed -n '/<!-- system calls -->/,/<!-- end of system calls -->/p' "$listing" |
  awk -F '|' -v cpu="$cpu" '
    column == 0 { for (i = 2; i < NF; i++) if ($i ~ "^ *" cpu " *$") column = i; next }
    { gsub(/[ `]/, "", $column); if ($column ~ /^[a-z_0-9]+$/) print $column }' | sort -u)
made=
if [ -n "$emulator" ]; then
  (cd "$work" && "$emulator" -strace -D trace "$generator" 1)
  made=$(sed -n 's/^[0-9]* *\([a-z_0-9]*\)(.*/\1/p' "$work/trace" | sort -u)
elif command -v strace >/dev/null 2>&1; then
  (cd "$work" && strace -f -qq -o trace "$generator" 1)
  made=$(sed -n 's/^[0-9]* *\([a-z_0-9]*\)(.*/\1/p' "$work/trace" | grep -v '^execve$' | sort -u)
else
  printf 'skipped: the system calls, without strace\n'
fi
if [ -n "$emulator" ] || command -v strace >/dev/null 2>&1; then
  check "doc/runtime.md lists the system calls on $cpu ($(echo $made))" '[ -n "$expected" ] && [ "$made" = "$expected" ]'
fi

printf '%d passed, %d failed\n' "$passed" "$failed"
[ "$failed" -eq 0 ]
