#!/bin/sh
# Tests of the test-preparation kit: the batch script (POSIX shell, or the
# .cmd script under Wine) and the format checker, on the real programs.
#   kit_test.sh posix|cmd SCRIPT GENERATOR CHECKER WINE-RUN
set -u
mode=$1 script=$2 generator=$3 checker=$4 wine_run=${5:-}
passed=0 failed=0
work=$(mktemp -d "${TMPDIR:-/tmp}/kit-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { printf 'FAIL: %s\n' "$*"; failed=$((failed + 1)); }
pass() { passed=$((passed + 1)); }
check() { if eval "$2"; then pass; else fail "$1"; fi; }

winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

# prepare OPTIONS... COUNT FOLDER: runs the script in $work; its status is $?.
prepare() {
  if [ "$mode" = posix ]; then
    (cd "$work" && sh "$script" -g "$generator" -c "$checker" "$@")
  else
    # The .cmd takes its options after COUNT and FOLDER, with / for -.
    args=''
    options=''
    while [ $# -gt 0 ]; do
      case $1 in
        -f) options="$options /f" ;;
        -n) options="$options /n $2"; shift ;;
        -s) options="$options /s $(winpath "$2")"; shift ;;
        *) args="$args $1" ;;
      esac
      shift
    done
    # shellcheck disable=SC2086
    (cd "$work" && "$wine_run" cmd /c "$(winpath "$script")" $args \
       /g "$(winpath "$generator")" /c "$(winpath "$checker")" $options)
  fi
}

checked() {
  if [ "$mode" = posix ]; then
    "$checker" "$1" 2>/dev/null
  else
    "$wine_run" "$checker" "$(winpath "$1")" 2>/dev/null
  fi
}

# 50 in a tight loop: 50 distinct files, each valid.
prepare 50 out 2> "$work/log"
status=$?
check "50 tests: exit status 0 (was $status)" '[ "$status" -eq 0 ]'
check "50 tests: 50 files" '[ "$(ls "$work/out" | wc -l)" -eq 50 ]'
check "50 tests: all distinct" '[ "$(for f in "$work"/out/*; do cksum < "$f"; done | sort -u | wc -l)" -eq 50 ]'
bad=0
for f in "$work"/out/*; do checked "$f" || bad=$((bad + 1)); done
check "50 tests: every file valid ($bad invalid)" '[ "$bad" -eq 0 ]'
check "50 tests: numbered 01.in to 50.in" '[ -f "$work/out/01.in" ] && [ -f "$work/out/50.in" ]'
check "50 tests: progress on standard error" 'grep -q "50/50" "$work/log"'

# An existing file is left alone without the option, replaced with it.
printf 'mine' > "$work/out/02.in"
prepare 3 out 2> "$work/log"
status=$?
check "existing file: refused (status $status)" '[ "$status" -ne 0 ]'
check "existing file: left alone" '[ "$(cat "$work/out/02.in")" = mine ]'
check "existing file: says why" 'grep -q "exists" "$work/log"'
prepare -f 3 out 2> /dev/null
check "existing file: replaced with -f" 'checked "$work/out/02.in"'

# The naming option.
prepare -n 'case#.txt' 2 named 2> /dev/null
check "naming: case01.txt" '[ -f "$work/named/case01.txt" ] && [ -f "$work/named/case02.txt" ]'

# A generator that fails stops the script with its status and its report.
mkdir -p "$work/scratch/TERVALO.INP"
prepare -s "$work/scratch" 5 failing > "$work/out.log" 2> "$work/log"
status=$?
check "failing generator: status 217 (was $status)" '[ "$status" -eq 217 ]'
check "failing generator: report shown" 'grep -q "Access denied" "$work/log"'
check "failing generator: stops at test 1" '[ "$(grep -c "failed on test" "$work/log")" -eq 1 ]'
check "failing generator: nothing kept" '[ -z "$(ls "$work/failing" 2>/dev/null)" ]'

# The checker on files it cannot read.
if [ "$mode" = posix ]; then
  "$checker" "$work/missing.in" 2> "$work/log"; status=$?
else
  "$wine_run" "$checker" "$(winpath "$work/missing.in")" 2> "$work/log"; status=$?
fi
check "checker, missing file: status 2 (was $status)" '[ "$status" -eq 2 ]'
check "checker, missing file: says so" 'grep -q "cannot read" "$work/log"'
if [ "$mode" = posix ]; then
  "$checker" "$work/out" 2> "$work/log"; status=$?
  check "checker, a directory: status 2 (was $status)" '[ "$status" -eq 2 ]'
fi

printf '%d passed, %d failed\n' "$passed" "$failed"
[ "$failed" -eq 0 ]
