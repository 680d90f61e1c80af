#!/bin/sh
# The shipped generator on Windows imports KERNEL32.dll alone, and exactly
# the functions doc/runtime.md lists.
#   windows_imports_test.sh OBJDUMP GENERATOR LISTING
set -u
objdump=$1 generator=$2 listing=$3
table=$("$objdump" -p "$generator")
dlls=$(printf '%s\n' "$table" | sed -n 's/^.*DLL Name: *//p' | sort -u)
imports=$(printf '%s\n' "$table" | awk '/DLL Name:/ {on = 1; next} on && /^[[:space:]]+[0-9a-f]+[[:space:]]+[0-9]+[[:space:]]+[A-Za-z]/ {print $3} /^$/ {on = 0}' | sort -u)
expected=$(sed -n '/<!-- imports -->/,/<!-- end of imports -->/p' "$listing" | sed -n 's/^| `\([A-Za-z]*\)`.*/\1/p' | sort -u)
status=0
if [ "$dlls" != "KERNEL32.dll" ]; then
  printf 'FAIL: imports from %s\n' "$(echo $dlls)"
  status=1
fi
if [ -z "$expected" ] || [ "$imports" != "$expected" ]; then
  printf 'FAIL: the imports differ from doc/runtime.md\n'
  printf '%s\n' "$imports" > "${TMPDIR:-/tmp}/imports.$$"
  printf '%s\n' "$expected" | diff - "${TMPDIR:-/tmp}/imports.$$"
  rm -f "${TMPDIR:-/tmp}/imports.$$"
  status=1
fi
[ "$status" -eq 0 ] && printf 'imports: %s\n' "$(echo $imports)"
exit "$status"
