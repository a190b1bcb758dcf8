#!/usr/bin/env bash
# scripts/flash: what it writes onto an ISP drive, and what it refuses.
# Usage: flash_test.sh SCRIPT [FIRMWARE.bin]  (the built image, if there is one)
set -uo pipefail
flash="$1"
built="${2:-}"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

check() {  # name expected-status expected-message-part command...
  local name="$1" want="$2" part="$3"
  shift 3
  local out status
  out=$("$@" 2>&1)
  status=$?
  if [ "$status" -ne "$want" ] || [[ "$out" != *"$part"* ]]; then
    echo "FAIL $name: status $status (want $want), output: $out"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

# A flash image of $2 bytes whose words 0-6 are given and word 7 makes the
# sum 0; the CRP word at 0x2FC is $3 (when the image reaches it).
image() {  # file size crp
  local file="$1" size="$2" crp="$3"
  local words=(268468224 1025 1035 1037 0 0 0) sum=0 w
  for w in "${words[@]}"; do sum=$(( (sum + w) % 4294967296 )); done
  words+=($(( (4294967296 - sum) % 4294967296 )))
  : >"$file"
  for w in "${words[@]}"; do
    printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((w & 255)) $((w >> 8 & 255)) $((w >> 16 & 255)) $((w >> 24 & 255)))" >>"$file"
  done
  head -c $((size - 32)) /dev/zero | tr '\0' '\377' >>"$file"
  if [ "$size" -ge $((0x300)) ]; then
    printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((crp & 255)) $((crp >> 8 & 255)) $((crp >> 16 & 255)) $((crp >> 24 & 255)))" |
      dd of="$file" bs=1 seek=$((0x2FC)) conv=notrunc status=none
  fi
}

drive="$scratch/drive"
mkdir -p "$drive"
head -c 262144 /dev/zero >"$drive/firmware.bin"

image "$scratch/good.bin" 1024 4294967295
image "$scratch/short.bin" 128 4294967295
image "$scratch/big.bin" $((256 * 1024 + 4)) 4294967295
image "$scratch/crp3.bin" 1024 $((0x43218765))
cp "$scratch/good.bin" "$scratch/good.hex"
cp "$scratch/good.bin" "$scratch/bad-sum.bin"
printf '\x02' | dd of="$scratch/bad-sum.bin" bs=1 seek=4 conv=notrunc status=none
{ printf '\x7fELF'; head -c 1020 /dev/zero; } >"$scratch/elf.bin"
mkdir -p "$scratch/not-a-drive" "$scratch/dir.bin"

check "help" 0 "Usage: scripts/flash" "$flash" --help
check "no drive" 2 "no drive given" "$flash" --image "$scratch/good.bin"
check "unknown option" 2 "unknown option '--fast'" "$flash" --fast "$drive"
check "two drives" 2 "one drive only" "$flash" --image "$scratch/good.bin" "$drive" "$drive"
check "missing image" 2 "$scratch/none.bin: no such file" "$flash" --image "$scratch/none.bin" "$drive"
check "a folder" 2 "$scratch/dir.bin: not a regular file" "$flash" --image "$scratch/dir.bin" "$drive"
check "not .bin" 2 "good.hex: not a .bin flash image" "$flash" --image "$scratch/good.hex" "$drive"
check "an ELF" 2 "elf.bin: an ELF file" "$flash" --image "$scratch/elf.bin" "$drive"
check "too short" 2 "short.bin: 128 bytes, shorter than" "$flash" --image "$scratch/short.bin" "$drive"
check "too big" 2 "big.bin: 262148 bytes, more than" "$flash" --image "$scratch/big.bin" "$drive"
check "bad checksum" 2 "bad-sum.bin: words 0-7 do not add up to 0" "$flash" --image "$scratch/bad-sum.bin" "$drive"
check "protected" 2 "crp3.bin: code-read-protection word at 0x2FC is 0x43218765" "$flash" --image "$scratch/crp3.bin" "$drive"
check "no such drive" 2 "$scratch/gone: no such folder" "$flash" --image "$scratch/good.bin" "$scratch/gone"
check "not the ISP drive" 2 "not-a-drive: no firmware.bin in it" "$flash" --image "$scratch/good.bin" "$scratch/not-a-drive"
if ! cmp -s "$drive/firmware.bin" <(head -c 262144 /dev/zero); then
  echo "FAIL refusals wrote to the drive"
  failures=$((failures + 1))
fi

check "writes a good image" 0 "wrote $scratch/good.bin (1024 bytes)" "$flash" --image "$scratch/good.bin" "$drive"
if ! cmp -s -n 1024 "$scratch/good.bin" "$drive/firmware.bin"; then
  echo "FAIL the drive does not hold the image"
  failures=$((failures + 1))
fi
if [ -n "$built" ]; then
  check "writes the built firmware" 0 "wrote $built" "$flash" --image "$built" "$drive"
  cmp -s -n "$(stat -c %s "$built")" "$built" "$drive/firmware.bin" || {
    echo "FAIL the drive does not hold the built firmware"
    failures=$((failures + 1))
  }
fi

[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
