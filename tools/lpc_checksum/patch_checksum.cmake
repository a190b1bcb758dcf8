# Writes the LPC valid-code checksum into a linked firmware image.
#
# The boot ROM runs the program in flash only if the first eight words of the
# vector table add up to 0 (mod 2^32). Word 7 is reserved for this: it becomes
# the two's complement of the sum of words 0 to 6. The word is patched into the
# ELF's .vectors section, and the .bin is then made from the patched ELF, so
# both carry the same image.
#
#   cmake -DOBJCOPY=<arm objcopy> -DELF=<image.elf> -DBIN=<image.bin> -P patch_checksum.cmake
#
# CMake cannot write binary files, so the new vector table goes through an
# Intel HEX file that objcopy turns into bytes.
cmake_minimum_required(VERSION 3.25)

foreach(var OBJCOPY ELF BIN)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "patch_checksum: -D${var}=... is required")
  endif()
endforeach()
if(NOT EXISTS "${ELF}")
  message(FATAL_ERROR "patch_checksum: ${ELF}: no such file")
endif()

set(vector_bytes 192)  # 48 words
set(work "${BIN}.checksum")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "patch_checksum: ${ARGN} failed: ${err}")
  endif()
endfunction()

# The little-endian 32-bit word at word index `index` of a hex byte string.
function(word_at hex index out)
  math(EXPR at "${index} * 8")
  set(value "")
  foreach(byte 3 2 1 0)
    math(EXPR pos "${at} + ${byte} * 2")
    string(SUBSTRING "${hex}" ${pos} 2 b)
    string(APPEND value "${b}")
  endforeach()
  set(${out} "0x${value}" PARENT_SCOPE)
endfunction()

# Two hex digits of a value from 0 to 255.
function(hex_byte value out)
  math(EXPR h "${value}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${h}" 2 -1 h)
  string(LENGTH "${h}" n)
  if(n EQUAL 1)
    set(h "0${h}")
  endif()
  string(TOUPPER "${h}" h)
  set(${out} "${h}" PARENT_SCOPE)
endfunction()

run(${OBJCOPY} -O binary -j .vectors "${ELF}" "${work}/vectors.bin")
file(READ "${work}/vectors.bin" table HEX)
string(LENGTH "${table}" digits)
math(EXPR expected "${vector_bytes} * 2")
if(NOT digits EQUAL expected)
  math(EXPR got "${digits} / 2")
  message(FATAL_ERROR "patch_checksum: ${ELF}: .vectors is ${got} bytes, expected ${vector_bytes}")
endif()

set(sum 0)
foreach(i RANGE 0 6)
  word_at("${table}" ${i} w)
  math(EXPR sum "(${sum} + ${w}) & 0xFFFFFFFF")
endforeach()
math(EXPR checksum "(0x100000000 - ${sum}) & 0xFFFFFFFF")

# Word 7 as little-endian bytes into the table.
set(word7 "")
foreach(shift 0 8 16 24)
  math(EXPR b "(${checksum} >> ${shift}) & 0xFF")
  hex_byte(${b} h)
  string(APPEND word7 "${h}")
endforeach()
string(TOUPPER "${table}" table)
string(SUBSTRING "${table}" 0 56 head)
string(SUBSTRING "${table}" 64 -1 tail)
set(table "${head}${word7}${tail}")

# Intel HEX: 16 data bytes per record from address 0, then the end record.
set(ihex "")
math(EXPR last_record "${vector_bytes} / 16 - 1")
foreach(r RANGE 0 ${last_record})
  math(EXPR address "${r} * 16")
  math(EXPR hi "${address} >> 8")
  math(EXPR lo "${address} & 0xFF")
  hex_byte(${hi} hi_hex)
  hex_byte(${lo} lo_hex)
  math(EXPR total "16 + ${hi} + ${lo}")
  math(EXPR pos "${r} * 32")
  string(SUBSTRING "${table}" ${pos} 32 data)
  foreach(k RANGE 0 15)
    math(EXPR p "${k} * 2")
    string(SUBSTRING "${data}" ${p} 2 b)
    math(EXPR total "${total} + 0x${b}")
  endforeach()
  math(EXPR check "(0x100 - (${total} & 0xFF)) & 0xFF")
  hex_byte(${check} check_hex)
  string(APPEND ihex ":10${hi_hex}${lo_hex}00${data}${check_hex}\n")
endforeach()
string(APPEND ihex ":00000001FF\n")
file(WRITE "${work}/vectors.hex" "${ihex}")

run(${OBJCOPY} -I ihex -O binary "${work}/vectors.hex" "${work}/vectors-patched.bin")
run(${OBJCOPY} --update-section ".vectors=${work}/vectors-patched.bin" "${ELF}")
# The flash image from address 0. Written beside the
# target and renamed, so a failure leaves no partial .bin.
run(${OBJCOPY} -O binary "${ELF}" "${work}/image.bin")

file(READ "${work}/image.bin" head HEX LIMIT 32)
set(sum 0)
foreach(i RANGE 0 7)
  word_at("${head}" ${i} w)
  math(EXPR sum "(${sum} + ${w}) & 0xFFFFFFFF")
endforeach()
if(NOT sum EQUAL 0)
  message(FATAL_ERROR "patch_checksum: ${ELF}: words 0-7 still add up to ${sum}")
endif()
file(RENAME "${work}/image.bin" "${BIN}")
file(REMOVE_RECURSE "${work}")

math(EXPR checksum_hex "${checksum}" OUTPUT_FORMAT HEXADECIMAL)
message(STATUS "valid-code checksum ${checksum_hex} in vector 7 of ${ELF}")
