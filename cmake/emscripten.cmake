# Toolchain for the web build: Debian's Emscripten, found through em-config,
# with node (and the acorn it needs at -O2 and above) for its link steps and
# for running the tests.
find_program(CROSSFADE_EM_CONFIG em-config REQUIRED)
execute_process(COMMAND ${CROSSFADE_EM_CONFIG} EMSCRIPTEN_ROOT
                OUTPUT_VARIABLE crossfade_em_root OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

# node 20 and later have fetch(), which the generated loader then uses for
# a file path; without it the loader reads the file.
find_program(CROSSFADE_NODE NAMES node nodejs REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${CROSSFADE_NODE};--no-experimental-fetch" CACHE STRING "Runs a test built for the web")

include(${crossfade_em_root}/cmake/Modules/Platform/Emscripten.cmake)

# Emscripten's optimising link steps load acorn from node's module path;
# Debian's node-acorn installs it where a node not from Debian may not look.
find_path(CROSSFADE_ACORN_DIR acorn/package.json PATHS /usr/share/nodejs /usr/lib/nodejs NO_CMAKE_FIND_ROOT_PATH)
if(CROSSFADE_ACORN_DIR)
  set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env "NODE_PATH=${CROSSFADE_ACORN_DIR}")
endif()
