#!/bin/sh
# Installs the build into a temporary prefix and reads the manual pages there.
#   install_test.sh BUILD-DIR
set -u
build=$1
prefix=$(mktemp -d "${TMPDIR:-/tmp}/install-test.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
passed=0 failed=0
check() { if eval "$2"; then passed=$((passed + 1)); else printf 'FAIL: %s\n' "$1"; failed=$((failed + 1)); fi; }

cmake --install "$build" --prefix "$prefix" > /dev/null
for program in tervalo-gen tervalo-check tervalo-prepare; do
  check "bin/$program installed" '[ -x "$prefix/bin/$program" ]'
done
for page in tervalo-gen tervalo-check tervalo-prepare; do
  file="$prefix/share/man/man1/$page.1"
  check "$page.1 installed" '[ -f "$file" ]'
  text=$(MANWIDTH=80 man --warnings -l "$file" 2> "$prefix/warnings")
  check "$page.1 renders without warnings" '[ ! -s "$prefix/warnings" ]'
  check "$page.1 has its sections" 'printf "%s" "$text" | grep -q "EXIT STATUS" && printf "%s" "$text" | grep -q "EXAMPLES"'
done
printf '%d passed, %d failed\n' "$passed" "$failed"
[ "$failed" -eq 0 ]
