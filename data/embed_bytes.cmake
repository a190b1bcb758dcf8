# Turns a binary file into the body of a C++ byte array initialiser:
# "0x12,0x34,..." 16 to a line. Run as a script:
#   cmake -DINPUT=file.bin -DOUTPUT=file.inc -DSIZE=bytes -P embed_bytes.cmake
# SIZE is the length the file must have; anything else stops the build.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR length "${digits} / 2")
if(NOT length EQUAL SIZE)
  message(FATAL_ERROR "${INPUT}: ${length} bytes, expected ${SIZE}")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
string(REPEAT "0x..," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n" body "${body}")
# Written under a temporary name first, so an interrupted run leaves no
# partial file behind for the next build to trust.
file(WRITE "${OUTPUT}.part" "${body}\n")
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
