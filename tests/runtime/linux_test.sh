#!/bin/sh
# The shipped generator on Linux runs on the kernel alone: no interpreter, no
# C library, and a run makes exactly the system calls the README names.
#   linux_test.sh GENERATOR README
set -u
generator=$(cd "$(dirname "$1")" && pwd)/$(basename "$1") readme=$2
passed=0 failed=0
check() { if eval "$2"; then passed=$((passed + 1)); else printf 'FAIL: %s\n' "$1"; failed=$((failed + 1)); fi; }
work=$(mktemp -d "${TMPDIR:-/tmp}/runtime-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

headers=$(readelf -lW "$generator")
check "no program interpreter" '! printf "%s" "$headers" | grep -q INTERP'
check "no dynamic section" '! printf "%s" "$headers" | grep -q DYNAMIC'
symbols=$(nm "$generator")
check "no C library inside" '! printf "%s" "$symbols" | grep -q -e __libc_start_main -e _IO_stdin_used -e __libc_malloc'
check "its own entry" 'printf "%s" "$symbols" | grep -q " T tervalo_start$"'

if command -v strace >/dev/null 2>&1; then
  # The calls of a run that writes a new file, as the README lists them.
  expected=$(sed -n '/<!-- system calls -->/,/<!-- end of system calls -->/p' "$readme" |
    sed -n 's/^| `\([a-z_0-9]*\)`.*/\1/p' | sort -u)
  (cd "$work" && strace -f -qq -o trace "$generator" 1)
  made=$(sed -n 's/^[0-9]* *\([a-z_0-9]*\)(.*/\1/p' "$work/trace" | grep -v '^execve$' | sort -u)
  check "the README lists the system calls ($(echo $made))" '[ -n "$expected" ] && [ "$made" = "$expected" ]'
else
  printf 'skipped: the system calls, without strace\n'
fi

printf '%d passed, %d failed\n' "$passed" "$failed"
[ "$failed" -eq 0 ]
