#!/usr/bin/env bash
# scripts/install-deps: which packages it installs (as root) or asks for
# (otherwise), with and without --flash-tools. Nothing is installed: stand-ins
# first on PATH play id (root or not), dpkg-query (which packages are there),
# apt-get (logs its arguments) and node and npm (the page tests' packages
# already in place, so npm is never needed).
# Usage: install_deps_test.sh SCRIPT
set -uo pipefail
script=$(realpath -e -- "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

bin="$scratch/bin"
log="$scratch/called"
mkdir -p "$bin"
cat >"$bin/id" <<'EOF'
#!/bin/sh
echo "$STAND_IN_UID"
EOF
cat >"$bin/dpkg-query" <<'EOF'
#!/bin/sh
# dpkg-query -W -f=FORMAT PACKAGE: installed when named in STAND_IN_INSTALLED.
for p in $STAND_IN_INSTALLED; do
  [ "$p" = "$3" ] && { echo "install ok installed"; exit 0; }
done
exit 1
EOF
cat >"$bin/apt-get" <<EOF
#!/bin/sh
echo "apt-get \$*" >>"$log"
EOF
cat >"$bin/node" <<'EOF'
#!/bin/sh
echo 1.0.0
EOF
cat >"$bin/npm" <<EOF
#!/bin/sh
echo "npm \$*" >>"$log"
exit 97
EOF
chmod +x "$bin"/*

# The packages of the default install that the stand-ins report as present in
# the "everything installed" cases.
default_packages="build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev libpng-dev libgif-dev
  libcli11-dev libsdl2-dev xvfb xauth gcc-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib
  binutils-arm-none-eabi libunicorn-dev libcapstone-dev libelf-dev libdw-dev emscripten node-acorn chromium python3 clang
  libclang-rt-14-dev gdb-multiarch libxbyak-dev"

# name | uid | arguments | installed | status | the packages line must name
# these | and must not name these. The packages line is the command printed
# without root, the apt-get install that runs as root, or "none" when nothing
# may be installed.
cases=(
  "default, not root|1000||none|1|cmake gdb-multiarch|lpc21isp openocd"
  "flash tools, not root|1000|--flash-tools|none|1|cmake lpc21isp openocd|"
  "default, root|0||none|0|cmake gdb-multiarch|lpc21isp openocd"
  "flash tools, root|0|--flash-tools|none|0|cmake lpc21isp openocd|"
  "flash tools, root, given twice|0|--flash-tools --flash-tools|none|0|lpc21isp openocd|"
  "flash tools present, root|0|--flash-tools|lpc21isp openocd|0|cmake|lpc21isp openocd"
  "default present, root|0||default|0|none|"
  "default present, flash tools asked for, root|0|--flash-tools|default|0|lpc21isp openocd|cmake"
  "everything present, root|0|--flash-tools|default lpc21isp openocd|0|none|"
)

for row in "${cases[@]}"; do
  IFS='|' read -r name uid args installed want named unnamed <<<"$row"
  read -r -a args <<<"$args"
  installed="${installed//default/$default_packages}"
  [ "$installed" != none ] || installed=""
  : >"$log"
  out=$(PATH="$bin:$PATH" STAND_IN_UID="$uid" STAND_IN_INSTALLED="$installed" timeout 60 "$script" "${args[@]}" 2>&1)
  status=$?
  if [ "$uid" -eq 0 ]; then
    line=$(grep '^apt-get install' "$log")
  else
    line=$(grep '^  apt-get install' <<<"$out")
  fi
  problem=""
  [ "$status" -eq "$want" ] || problem="status $status (want $want)"
  if [ "$named" = none ]; then
    [ -z "$line" ] && [ ! -s "$log" ] || problem="$problem; installs when all is present"
    [[ "$out" == *"all packages present"* ]] || problem="$problem; no 'all packages present'"
  else
    for p in $named; do
      grep -qw -- "$p" <<<"$line" || problem="$problem; $p not named"
    done
  fi
  for p in $unnamed; do
    ! grep -qw -- "$p" <<<"$line" || problem="$problem; $p named"
  done
  ! grep -q '^npm' "$log" || problem="$problem; ran npm"
  if [ "$uid" -ne 0 ] && [ "$named" != none ]; then
    ! grep -q '^apt-get' "$log" || problem="$problem; ran apt-get without root"
  fi
  if [ -n "$problem" ]; then
    echo "FAIL $name: ${problem#; }; packages line: ${line:-none}; output: $out"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
done

[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
