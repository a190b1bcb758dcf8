#!/usr/bin/env bash
# The GDB sessions in emu/README.md are what they print now: the script that
# wrote them runs them again against this build's emulator and firmware image
# into a copy of the README, and the copy must equal the committed file (the
# script already writes the port, the build folder and the source tree's path
# the same way on every run).
# Usage: gdb_transcript_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$(realpath -e -- "$1")
build_dir=$(realpath -e -- "$2")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cp "$source_dir/emu/README.md" "$scratch/README.md"
if ! "$source_dir/scripts/gdb-transcript" --build "$build_dir" --readme "$scratch/README.md"; then
  echo "FAIL scripts/gdb-transcript could not run the sessions of emu/README.md (above)"
  exit 1
fi
if ! diff -u "$source_dir/emu/README.md" "$scratch/README.md"; then
  echo "FAIL emu/README.md: its GDB sessions (the lines with '-' above) are not what they print now (the lines with '+');"
  echo "     write them anew with scripts/gdb-transcript (after building the release preset) and commit emu/README.md"
  exit 1
fi
echo "ok   emu/README.md's GDB sessions are what they print now"
