#!/bin/sh
# Installs the build into a temporary prefix and reads the manual pages there.
#   install_test.sh BUILD-DIR [ADDR2LINE [EMULATOR]]
# A build for another CPU names its addr2line and the emulator that runs it.
set -u
build=$1 addr2line=${2:-addr2line} emulator=${3:-}
prefix=$(mktemp -d "${TMPDIR:-/tmp}/install-test.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
passed=0 failed=0
check() { if eval "$2"; then passed=$((passed + 1)); else printf 'FAIL: %s\n' "$1"; failed=$((failed + 1)); fi; }

cmake --install "$build" --prefix "$prefix" > /dev/null
debug=$prefix/lib/debug$prefix/bin
for program in tervalo-gen tervalo-check tervalo-prepare tervalo-run tervalo-pack; do
  check "bin/$program installed" '[ -x "$prefix/bin/$program" ]'
  sections=$(readelf -SW "$prefix/bin/$program")
  check "bin/$program stripped" '! printf "%s" "$sections" | grep -q -e " .symtab " -e " .debug_info "'
  check "bin/$program names its debug file" \
    'readelf -p .gnu_debuglink "$prefix/bin/$program" | grep -q "$program.debug"'
  check "$program.debug holds the debug information" \
    'readelf -SW "$debug/$program.debug" | grep -q " .debug_info "'
done
# The routines of a failing run's report, named from the debug file.
addresses=$(cd "$prefix" && $emulator "$prefix/bin/tervalo-gen" abc | sed -n 's/^  \$/0x/p')
routines=$(printf '%s\n' "$addresses" | "$addr2line" -C -f -i -e "$debug/tervalo-gen.debug")
check "addr2line names the routines of a report" \
  'printf "%s" "$routines" | grep -q "^TextToInteger" && printf "%s" "$routines" | grep -q "^GeneratorRun()"'
for page in tervalo-gen tervalo-check tervalo-prepare tervalo-run tervalo-pack; do
  file="$prefix/share/man/man1/$page.1"
  check "$page.1 installed" '[ -f "$file" ]'
  text=$(MANWIDTH=80 man --warnings -l "$file" 2> "$prefix/warnings")
  check "$page.1 renders without warnings" '[ ! -s "$prefix/warnings" ]'
  check "$page.1 has its sections" 'printf "%s" "$text" | grep -q "EXIT STATUS" && printf "%s" "$text" | grep -q "EXAMPLES"'
done
printf '%d passed, %d failed\n' "$passed" "$failed"
[ "$failed" -eq 0 ]
