#!/usr/bin/env bash
# Every script under scripts/: --help prints a Usage line and exits 0 without
# doing anything else, and an unknown option is refused with status 2 before
# anything runs. "Anything" is caught by stand-ins, first on PATH, for the
# tools the scripts build, test and install with: each one that is called
# writes its name to a log and fails.
# Usage: help_test.sh SCRIPTS_DIR
set -uo pipefail
scripts=$(realpath -e -- "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

stand_ins="$scratch/bin"
log="$scratch/called"
mkdir -p "$stand_ins"
for tool in cmake ctest ninja make apt-get apt dpkg-query npm npx node sudo clang clang++ emcc git gdb-multiarch; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\nexit 97\n' "$tool" "$log" >"$stand_ins/$tool"
  chmod +x "$stand_ins/$tool"
done

# script | what an unknown option must be refused with ("" when the script
# hands its options to a program it builds first: scripts/run passes them to
# crossfade, which refuses unknown ones with status 2 once it is built) |
# options given before the help or the unknown option (none when empty)
cases=(
  "diff-cores|unknown option '--no-such-option'"
  "figures|unknown option '--no-such-option'"
  "flash|unknown option '--no-such-option'"
  "fuzz|unknown option '--no-such-option'"
  "gdb-transcript|unknown option '--no-such-option'"
  "install-deps|unknown argument '--no-such-option'"
  "install-deps|unknown argument '--no-such-option'|--flash-tools"
  "regen-golden|unknown option '--no-such-option'"
  "run|"
  "serve-web|unknown argument '--no-such-option'"
  "soak|unknown option '--no-such-option'"
  "test|unknown argument '--no-such-option'"
  "test-web|unknown argument '--no-such-option'"
)

# Every script has a row (the folder lib holds what they source).
for file in "$scripts"/*; do
  [ -f "$file" ] || continue
  name=$(basename -- "$file")
  # A here-string, not a pipe: grep -q stops at the first match, and under
  # pipefail the writer's broken pipe would fail the check.
  grep -q "^$name|" <<<"$(printf '%s\n' "${cases[@]}")" || {
    echo "FAIL $name: no row in this test"
    failures=$((failures + 1))
  }
done

run() {  # script args...: sets out, err, status, called
  : >"$log"
  out=$(cd "$scratch" && PATH="$stand_ins:$PATH" timeout 60 "$scripts/$1" "${@:2}" 2>"$scratch/stderr")
  status=$?
  err=$(cat "$scratch/stderr")
  called=$(cat "$log")
}

for row in "${cases[@]}"; do
  IFS='|' read -r name refusal first <<<"$row"
  read -r -a first <<<"$first"
  label="$name${first[*]:+ ${first[*]}}"
  for help in --help -h; do
    run "$name" "${first[@]}" "$help"
    # (A line of the script's own code in its help, such as "set -e...", is
    # a help text cut from the file at the wrong lines.)
    if [ "$status" -ne 0 ] || ! grep -q "^Usage: scripts/$name\b" <<<"$out" || grep -q '^set -' <<<"$out" ||
      [ -n "$called" ] || [ -n "$err" ]; then
      echo "FAIL $label $help: status $status (want 0), called: ${called:-nothing}; output: $out; errors: $err"
      failures=$((failures + 1))
    else
      echo "ok   $label $help"
    fi
  done
  [ -n "$refusal" ] || continue
  run "$name" "${first[@]}" --no-such-option
  if [ "$status" -ne 2 ] || [[ "$err" != *"$refusal"* ]] || [ -n "$called" ]; then
    echo "FAIL $label --no-such-option: status $status (want 2), called: ${called:-nothing}; errors: $err"
    failures=$((failures + 1))
  else
    echo "ok   $label --no-such-option"
  fi
done

[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
