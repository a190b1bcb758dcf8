# Sourced by the shell scripts under scripts/: messages under the script's
# name, refusing what it does not take, its help, building a preset. A
# script sets `program` (its name in messages) and may define usage() (its
# help) before it sources this file. Plain POSIX sh, for sh and bash
# scripts alike.

# The repository's root.
repo_root=$(cd "$(dirname "$0")/.." && pwd)

# Prints "PROGRAM: MESSAGE" on standard error and exits with STATUS.
fail() {  # status message
  echo "$program: $2" >&2
  exit "$1"
}

# True when the argument asks for the help.
is_help() {  # argument
  [ "$1" = "-h" ] || [ "$1" = "--help" ]
}

# Refuses an option or argument the script does not take: the message and
# the help on standard error, status 2, before anything has run.
refuse() {  # what ("option" or "argument") value
  echo "$program: unknown $1 '$2' (see --help)" >&2
  if command -v usage >/dev/null 2>&1; then usage >&2; fi
  exit 2
}

# Configures PRESET (quietly) and builds the targets named (everything when
# none) with $jobs jobs (default: the number of processors).
build_preset() {  # preset [target...]
  _preset=$1
  shift
  cmake --preset "$_preset" >/dev/null
  if [ $# -gt 0 ]; then
    cmake --build --preset "$_preset" -j "${jobs:-$(nproc)}" --target "$@"
  else
    cmake --build --preset "$_preset" -j "${jobs:-$(nproc)}"
  fi
}
