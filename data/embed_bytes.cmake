# Turns a binary file into the body of a C++ byte array initialiser:
# "0x12,0x34,..." 16 to a line. Run as a script:
#   cmake -DINPUT=file.bin -DOUTPUT=file.inc -P embed_bytes.cmake
file(READ "${INPUT}" hex HEX)
if(hex STREQUAL "")
  message(FATAL_ERROR "${INPUT}: empty or unreadable")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
string(REPEAT "0x..," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n" body "${body}")
# Written under a temporary name first, so an interrupted run leaves no
# partial file behind for the next build to trust.
file(WRITE "${OUTPUT}.part" "${body}\n")
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
