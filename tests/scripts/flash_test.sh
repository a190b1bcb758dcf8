#!/usr/bin/env bash
# scripts/flash: what it writes onto an ISP drive, and what it refuses. The
# drives are folders in a scratch folder, made to look mounted through the
# script's test hooks (a fake mount table and a fake by-label folder).
# Usage: flash_test.sh SCRIPT IMAGE-TOOL [FIRMWARE.bin]  (the built image, if there is one)
set -uo pipefail
flash=$(realpath -e -- "$1")
export CROSSFADE_IMAGE_TOOL
CROSSFADE_IMAGE_TOOL=$(realpath -e -- "$2")
built="${3:-}"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
flash_bytes=262144

failed() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

le32() {  # value: its four bytes, little-endian
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)))"
}

# A flash image of SIZE bytes (0xFF after the vectors) with the given initial
# SP and reset vector, word 7 making words 0-7 add up to 0, and the CRP word
# at 0x2FC (when the image reaches it).
image() {  # file size [sp] [reset] [crp]
  local file="$1" size="$2" sp="${3:-0x10008000}" reset="${4:-0xC1}" crp="${5:-0xFFFFFFFF}"
  local words=($((sp)) $((reset)) 0xC3 0xC5 0 0 0) sum=0 w
  for w in "${words[@]}"; do sum=$(( (sum + w) % 4294967296 )); done
  words+=($(( (4294967296 - sum) % 4294967296 )))
  : >"$file"
  for w in "${words[@]}"; do le32 "$w" >>"$file"; done
  head -c $((size - 32)) /dev/zero | tr '\0' '\377' >>"$file"
  if [ "$size" -ge $((0x300)) ]; then
    le32 $((crp)) | dd of="$file" bs=1 seek=$((0x2FC)) conv=notrunc status=none
  fi
}

# What stands in for an ISP drive, made fresh for each case in a folder of
# its own: a folder holding firmware.bin (FILE_SIZE bytes of 0xA5, the old
# firmware), listed in the case's fake mount table as a FSTYPE volume of a
# fake device, which the case's fake by-label folder names LABEL (none when
# LABEL is empty; a folder without FSTYPE is not mounted at all). Sets drive.
old_firmware() {  # file size
  head -c "$2" /dev/zero | tr '\0' '\245' >"$1"
}
mounted() {  # folder [fstype] [label] [file-size]
  local folder="$1" fstype="${2:-}" label="${3:-}" size="${4:-$flash_bytes}"
  local device="$world/dev/disk"
  mkdir -p "$folder" "$world/dev" "$world/by-label"
  old_firmware "$folder/firmware.bin" "$size"
  export CROSSFADE_FLASH_MOUNTS="$world/mounts" CROSSFADE_FLASH_LABELS="$world/by-label"
  : >"$world/mounts"
  drive="$folder"
  [ -n "$fstype" ] || return 0
  : >"$device"
  # The mount table escapes spaces as \040, udev's label names as \x20.
  echo "$device ${folder// /\\040} $fstype rw,nosuid,nodev 0 0" >>"$world/mounts"
  [ -z "$label" ] || ln -s "$device" "$world/by-label/${label// /\\x20}"
}
isp() { mounted "$world/media/CRP DISABLD" vfat "CRP DISABLD"; }
isp_dash() { mounted "$world/media/-dash drive" msdos "CRP DISABLD"; }
isp_link() { isp; ln -s "$drive" "$world/isp-link"; drive="$world/isp-link"; }
isp_sub() { isp; mkdir "$drive/sub"; old_firmware "$drive/sub/firmware.bin" $flash_bytes; drive="$drive/sub"; }
plain() { mounted "$world/media/CRP DISABLD"; }
ext4() { mounted "$world/media/CRP DISABLD" ext4 "CRP DISABLD"; }
stick() { mounted "$world/media/KINGSTON" vfat "KINGSTON"; }
crp1() { mounted "$world/media/CRP1 ENABLD" vfat "CRP1 ENABLD"; }
unlabelled() { mounted "$world/media/CRP DISABLD" vfat ""; }
small() { mounted "$world/media/CRP DISABLD" vfat "CRP DISABLD" 65536; }
symlinked() {
  isp
  old_firmware "$world/elsewhere.bin" $flash_bytes
  rm "$drive/firmware.bin"
  ln -s "$world/elsewhere.bin" "$drive/firmware.bin"
}
hardlinked() { isp; ln "$drive/firmware.bin" "$world/hardlinked-too.bin"; }
empty() { isp; rm "$drive/firmware.bin"; }

img="$scratch/images"
mkdir -p "$img"
image "$img/good.bin" 1024
image "$img/-dash.bin" 1024
image "$img/with space.bin" 300
image "$img/saved-firmware.bin" $flash_bytes
image "$img/short.bin" 128
image "$img/big.bin" $((flash_bytes + 4))
image "$img/crp3.bin" 1024 0x10008000 0xC1 0x43218765
image "$img/sp-flash.bin" 1024 0x00001000
image "$img/sp-past-ram.bin" 1024 0x10008004
image "$img/sp-ram-base.bin" 1024 0x10000000
image "$img/sp-unaligned.bin" 1024 0x10007FFE
image "$img/reset-even.bin" 1024 0x10008000 0xC0
image "$img/reset-past-end.bin" 1024 0x10008000 0x401
image "$img/reset-in-vectors.bin" 1024 0x10008000 0x41
head -c 192 /dev/zero >"$img/zero.bin"
cp "$img/good.bin" "$img/good.hex"
cp "$img/good.bin" "$img/bad-sum.bin"
printf '\x02' | dd of="$img/bad-sum.bin" bs=1 seek=8 conv=notrunc status=none
{ printf '\x7fELF'; head -c 1020 /dev/zero; } >"$img/elf.bin"
mkdir -p "$img/dir.bin"

limit_file_size() {  # command...: run with writes past 64 KiB refused
  (ulimit -f 64; "$@")
}

# name | status | part of the output | drive setup | command (shell words; $drive
# is the case's drive, $img the folder of images) | the image the drive's
# firmware.bin must then hold, padded with 0xFF (when the command writes).
cases=(
  "help|0|Usage: scripts/flash|isp|\"\$flash\" --help"
  "no drive|2|no drive given|isp|\"\$flash\" --image \"\$img/good.bin\""
  "unknown option|2|unknown option '--fast'|isp|\"\$flash\" --fast \"\$drive\""
  "a drive named like an option, without --|2|unknown option '-dash drive'|isp_dash|cd \"\$drive/..\" && \"\$flash\" --image \"\$img/good.bin\" \"-dash drive\""
  "two drives|2|one drive only|isp|\"\$flash\" --image \"\$img/good.bin\" \"\$drive\" \"\$drive\""
  "two drives after --|2|one drive only|isp|\"\$flash\" --image \"\$img/good.bin\" -- \"\$drive\" --fast"
  "--image without a file|2|--image needs a file name|isp|\"\$flash\" --image"
  "missing image|2|$img/none.bin: no such file|isp|\"\$flash\" --image \"\$img/none.bin\" \"\$drive\""
  "missing image named like an option|2|-none.bin: no such file|isp|cd \"\$img\" && \"\$flash\" --image -none.bin \"\$drive\""
  "a folder|2|$img/dir.bin: not a regular file|isp|\"\$flash\" --image \"\$img/dir.bin\" \"\$drive\""
  "not .bin|2|good.hex: not a .bin flash image|isp|\"\$flash\" --image \"\$img/good.hex\" \"\$drive\""
  "an ELF|2|elf.bin: an ELF file|isp|\"\$flash\" --image \"\$img/elf.bin\" \"\$drive\""
  "too short|2|short.bin: too small to hold a vector table (128 bytes)|isp|\"\$flash\" --image \"\$img/short.bin\" \"\$drive\""
  "too big|2|big.bin: the image is larger than the 256 KB flash (262148 bytes)|isp|\"\$flash\" --image \"\$img/big.bin\" \"\$drive\""
  "all zero|2|zero.bin: initial stack pointer 0x00000000 is not|isp|\"\$flash\" --image \"\$img/zero.bin\" \"\$drive\""
  "stack in flash|2|sp-flash.bin: initial stack pointer 0x00001000|isp|\"\$flash\" --image \"\$img/sp-flash.bin\" \"\$drive\""
  "stack past RAM|2|sp-past-ram.bin: initial stack pointer 0x10008004|isp|\"\$flash\" --image \"\$img/sp-past-ram.bin\" \"\$drive\""
  "stack at RAM's base|2|sp-ram-base.bin: initial stack pointer 0x10000000|isp|\"\$flash\" --image \"\$img/sp-ram-base.bin\" \"\$drive\""
  "stack unaligned|2|sp-unaligned.bin: initial stack pointer 0x10007FFE|isp|\"\$flash\" --image \"\$img/sp-unaligned.bin\" \"\$drive\""
  "reset vector even|2|reset-even.bin: reset vector 0x000000C0 has no Thumb bit|isp|\"\$flash\" --image \"\$img/reset-even.bin\" \"\$drive\""
  "reset vector past the image|2|reset-past-end.bin: reset vector 0x00000401 points outside|isp|\"\$flash\" --image \"\$img/reset-past-end.bin\" \"\$drive\""
  "reset vector in the vectors|2|reset-in-vectors.bin: reset vector 0x00000041 points outside|isp|\"\$flash\" --image \"\$img/reset-in-vectors.bin\" \"\$drive\""
  "bad checksum|2|bad-sum.bin: vector checksum is wrong: words 0-7 sum to|isp|\"\$flash\" --image \"\$img/bad-sum.bin\" \"\$drive\""
  "protected|2|crp3.bin: code-read-protection word at 0x2FC is 0x43218765|isp|\"\$flash\" --image \"\$img/crp3.bin\" \"\$drive\""
  "no image tool|2|/no-tool: no such program, the image tool|isp|CROSSFADE_IMAGE_TOOL=\"\$img/no-tool\" \"\$flash\" --image \"\$img/good.bin\" \"\$drive\""
  "no such drive|2|/gone: no such folder|isp|\"\$flash\" --image \"\$img/good.bin\" \"\$drive/gone\""
  "a folder that is not mounted|2|CRP DISABLD: not a mounted drive|plain|\"\$flash\" --image \"\$img/good.bin\" \"\$drive\""
  "a folder inside the drive|2|CRP DISABLD/sub: not a mounted drive|isp_sub|\"\$flash\" --image \"\$img/good.bin\" \"\$drive\""
  "not FAT|2|CRP DISABLD: a ext4 volume, not FAT|ext4|\"\$flash\" --image \"\$img/good.bin\" \"\$drive\""
  "another FAT drive|2|KINGSTON: labelled 'KINGSTON', not 'CRP DISABLD'|stick|\"\$flash\" --image \"\$img/good.bin\" \"\$drive\""
  "the ISP drive of a protected chip|2|labelled 'CRP1 ENABLD', not 'CRP DISABLD'|crp1|\"\$flash\" --image \"\$img/good.bin\" \"\$drive\""
  "no label|2|CRP DISABLD: no label found for|unlabelled|\"\$flash\" --image \"\$img/good.bin\" \"\$drive\""
  "firmware.bin smaller than the flash|2|firmware.bin: 65536 bytes, not the 262144|small|\"\$flash\" --image \"\$img/good.bin\" \"\$drive\""
  "firmware.bin a symbolic link|2|firmware.bin: a symbolic link|symlinked|\"\$flash\" --image \"\$img/good.bin\" \"\$drive\""
  "firmware.bin hard-linked|2|firmware.bin: has other hard links|hardlinked|\"\$flash\" --image \"\$img/good.bin\" \"\$drive\""
  "no firmware.bin|2|CRP DISABLD: no firmware.bin in it|empty|\"\$flash\" --image \"\$img/good.bin\" \"\$drive\""
  "a write that fails part way|1|CRP DISABLD/firmware.bin: the write failed|isp|limit_file_size \"\$flash\" --image \"\$img/good.bin\" \"\$drive\""
  "a good image|0|wrote|isp|\"\$flash\" --image \"\$img/good.bin\" \"\$drive\"|\$img/good.bin"
  "through a link to the drive|0|wrote|isp_link|\"\$flash\" --image \"\$img/good.bin\" \"\$drive\"|\$img/good.bin"
  "a drive named like an option, after --|0|wrote|isp_dash|cd \"\$drive/..\" && \"\$flash\" --image \"\$img/good.bin\" -- \"-dash drive\"|\$img/good.bin"
  "an image named like an option|0|wrote|isp|cd \"\$img\" && \"\$flash\" --image -dash.bin \"\$drive\"|\$img/-dash.bin"
  "--image=FILE, with a space in it|0|wrote|isp|\"\$flash\" \"--image=\$img/with space.bin\" \"\$drive\"|\$img/with space.bin"
  "a saved copy of the whole flash|0|wrote|isp|\"\$flash\" --image \"\$img/saved-firmware.bin\" \"\$drive\"|\$img/saved-firmware.bin"
)
[ -z "$built" ] || cases+=("the built firmware|0|wrote|isp|\"\$flash\" --image \"\$built\" \"\$drive\"|\$built")

# The files of a case's folder that a refusal must leave as they were.
fingerprint() {
  find "$world" -type f -name '*.bin' -print0 | sort -z | xargs -0 -r sha256sum
}
n=0
for row in "${cases[@]}"; do
  IFS='|' read -r name want part setup command written <<<"$row"
  n=$((n + 1))
  world="$scratch/case$n"
  "$setup"
  before=$(fingerprint)
  out=$(eval "$command" 2>&1)
  status=$?
  if [ "$status" -ne "$want" ] || [[ "$out" != *"$part"* ]]; then
    failed "$name: status $status (want $want), output: $out"
    continue
  fi
  if [ -n "$written" ]; then
    file=$(eval "echo \"$written\"")
    size=$(wc -c <"$file")
    expected() { cat "$file"; head -c $((flash_bytes - size)) /dev/zero | tr '\0' '\377'; }
    if ! cmp "$drive/firmware.bin" <(expected) >/dev/null 2>&1; then
      failed "$name: firmware.bin is not the image padded with 0xFF to $flash_bytes bytes: $(cmp "$drive/firmware.bin" <(expected) 2>&1)"
      continue
    elif [[ "$out" != *"wrote "*"$(basename -- "$file") ($size bytes, padded with 0xFF to $flash_bytes)"* ]]; then
      failed "$name: output: $out"
      continue
    fi
  elif [ "$want" -ne 1 ] && [ "$(fingerprint)" != "$before" ]; then
    failed "$name: a file was changed: $(diff <(echo "$before") <(fingerprint))"
    continue
  fi
  echo "ok   $name"
done

[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
