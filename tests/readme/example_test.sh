#!/bin/sh
# The README's worked example runs as written: its blocks marked
# ```sh example are run in order in a fresh folder, with the tools of this
# build first on PATH, and a block marked ```text NAME is written to the
# file NAME where it stands. The setter's solutions are this test's own: a
# deterministic reference and two that print a constant.
#   example_test.sh README PROGRAMS
# PROGRAMS is the folder of tervalo-gen and the tools. Status 77: skipped.
set -u
readme=$1
programs=$(cd "$2" && pwd)
PATH=$programs:$PATH
export PATH

if ! tervalo-prepare --help 2>/dev/null | grep -q -e '--recipe'; then
  printf 'skipped: this tervalo-prepare has no --recipe, which the example begins with\n'
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/readme-example.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

# The example as one script: each text block a here-document, each example
# block its commands, every command's status checked.
awk '
  /^```sh example$/ { mode = "run"; next }
  /^```text [^ ]+$/ { mode = "file"; printf "cat > %s <<\047END_OF_EXAMPLE_FILE\047\n", $2; next }
  /^```/ && mode == "file" { print "END_OF_EXAMPLE_FILE"; mode = ""; next }
  /^```/ { mode = ""; next }
  mode != "" { print }
' "$readme" > "$work/example.sh"
if ! grep -q '^tervalo-pack ' "$work/example.sh"; then
  printf 'FAIL: no example blocks that end in tervalo-pack in %s\n' "$readme"
  exit 1
fi

mkdir "$work/setter"
cd "$work/setter" || exit 1
# The reference: YES when the weights split into two groups of one weight,
# which needs an even count of 100s, and two of them when the 200s are odd.
cat > correct <<'EOF'
#!/bin/sh
tr -d '\r' < TERVALO.INP | awk 'NR == 1 { next }
  { for (i = 1; i <= NF; i++) if ($i == 100) h++; else t++ }
  END { print (h % 2 == 0 && (h > 0 || t % 2 == 0)) ? "YES" : "NO" }' > TERVALO.OUT
EOF
printf '#!/bin/sh\necho YES > TERVALO.OUT\n' > always-yes
printf '#!/bin/sh\necho NO > TERVALO.OUT\n' > always-no
chmod +x correct always-yes always-no

passed=0 failed=0
check() { if eval "$2" 2>/dev/null; then passed=$((passed + 1)); else printf 'FAIL: %s\n' "$1"; failed=$((failed + 1)); fi; }

sh -e -x "$work/example.sh" > "$work/out" 2>&1
status=$?
check "the example runs to its end with status 0 (status $status)" '[ "$status" -eq 0 ]'
[ "$status" -eq 0 ] || cat "$work/out"
check "the recipe made its 31 tests and their manifest" '[ -f tests/01.in ] && [ -f tests/31.in ] && [ ! -e tests/32.in ] && [ -f set.tsv ]'
check "each test has its answer" '(for f in tests/*.in; do [ -s "${f%.in}.ans" ] || exit 1; done)'
# Each answer is what the reference writes for its test, and the set holds
# both answers, so that each wrong solution has a test that kills it.
answers_are_the_reference() {
  mkdir "$work/run" && cd "$work/run" || return 1
  for input in "$work"/setter/tests/*.in; do
    cp "$input" TERVALO.INP && "$work/setter/correct" && cmp -s TERVALO.OUT "${input%.in}.ans" || return 1
  done
  cd "$work/setter" && [ "$(cat tests/*.ans | sort -u | tr '\n' ' ')" = "NO YES " ]
}
check "the answers are the reference's, YES and NO among them" answers_are_the_reference
# The summary's lines wrap at 80 columns: read as one line.
summary=$(tr -s ' \n' '  ' < "$work/out")
check "each wrong solution met its expectation" \
  '(for name in always-yes always-no; do printf "%s" "$summary" | grep -q "$name: WA on [0-9 ]*, expected WA: met" || exit 1; done)'
check "the killing set is printed" 'printf "%s" "$summary" | grep -q "tests that kill every solution expected to fail"'
check "the report is a page" 'grep -q -i "<html" report.html'
check "the olympiad folder holds a test and its answer" '[ -f olympiad/Test01/TERVALO.INP ] && [ -f olympiad/Test01/TERVALO.OUT ]'
check "the first test is the recipe's first line" '[ "$(tr -d "\r" < olympiad/Test01/TERVALO.INP)" = "$(printf "3\n100 100 200 ")" ]'
if command -v unzip >/dev/null 2>&1; then
  check "the archive holds the same tests" \
    '[ "$(unzip -Z1 olympiad.zip | sort)" = "$(cd olympiad && find . -type f | sed "s|^\./||" | sort)" ]'
else
  printf 'skipped: the entries of the archive, without unzip\n'
fi

printf '%d passed, %d failed\n' "$passed" "$failed"
[ "$failed" -eq 0 ]
