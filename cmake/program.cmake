# A program of the console, built from the same sources for the board of
# this build: the desktop front-end, the chip's firmware image or the web
# page's module. The demo and the examples are built this way.
#
#   crossfade_program(<target> NAME <name>
#     SOURCES <files...>             compiled on every board
#     [CHIP_SOURCES <files...>]      only on the chip
#     [HOSTED_SOURCES <files...>]    only on the desktop and the web page
#     [ENTRY <files...>]             the files with main(): on the desktop and
#                                    the web page it is renamed consoleMain,
#                                    since there the board starts the program
#     [LIBRARIES <targets...>]       what the program links besides the game library
#     [DESKTOP_FRONT_END <file>]     the desktop program's own main(); default:
#                                    sim/program_main.cpp, which runs consoleMain()
#     [DESKTOP_LIBRARIES <targets...>])  what that main() needs besides sim/
#
# makes the static library <target> (the program, for its tests as well),
# and, by board:
#   host      the executable <name> in <build>/sim, headless or in a window
#   lpc11u68  the firmware image <build>/<name>.{elf,bin,map}
#   web       the module <name>_page: <build>/<name>.{js,wasm}
#
# A program reaches only the game library and its own libraries: the build
# stops when one program's targets link another's (checked at the end of
# the top directory).
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/seams.cmake)

# An image of the chip board with the program <program> (a library made by
# crossfade_program) in it:
#   crossfade_program_image(<target> PROGRAM <program> NAME <stem> [DEFINITIONS <defs...>] [MAP])
# The board's sources are compiled for each image, with its definitions.
function(crossfade_program_image target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "MAP" "PROGRAM;NAME" "DEFINITIONS")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_PROGRAM OR NOT arg_NAME)
    message(FATAL_ERROR "crossfade_program_image(${target}): PROGRAM and NAME are needed; unknown: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  get_property(board_sources GLOBAL PROPERTY CROSSFADE_BOARD_SOURCES)
  get_target_property(libraries ${arg_PROGRAM} CROSSFADE_PROGRAM_LIBRARIES)
  set(map "")
  if(arg_MAP)
    set(map MAP)
  endif()
  crossfade_firmware_image(${target} NAME ${arg_NAME} DIRECTORY ${CMAKE_BINARY_DIR} ${map}
    SOURCES ${board_sources}
    LIBRARIES board_headers ${arg_PROGRAM} platform ${libraries}
    DEFINITIONS ${arg_DEFINITIONS})
  set_property(GLOBAL APPEND PROPERTY CROSSFADE_PROGRAM_TARGETS_${arg_PROGRAM} ${target})
endfunction()

function(crossfade_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAME;DESKTOP_FRONT_END"
    "SOURCES;CHIP_SOURCES;HOSTED_SOURCES;ENTRY;LIBRARIES;DESKTOP_LIBRARIES")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_NAME OR NOT arg_SOURCES)
    message(FATAL_ERROR "crossfade_program(${target}): NAME and SOURCES are needed; unknown: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(target STREQUAL arg_NAME)
    message(FATAL_ERROR "crossfade_program(${target}): the library and the desktop program need names of their own (NAME ${arg_NAME})")
  endif()

  add_library(${target} STATIC ${arg_SOURCES})
  if(CROSSFADE_BOARD STREQUAL "lpc11u68")
    target_sources(${target} PRIVATE ${arg_CHIP_SOURCES})
  else()
    target_sources(${target} PRIVATE ${arg_HOSTED_SOURCES})
    if(arg_ENTRY)
      set_source_files_properties(${arg_ENTRY} PROPERTIES COMPILE_DEFINITIONS "main=consoleMain")
    endif()
  endif()
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC platform ${arg_LIBRARIES})
  set_target_properties(${target} PROPERTIES CROSSFADE_PROGRAM_LIBRARIES "${arg_LIBRARIES}")
  set_property(GLOBAL APPEND PROPERTY CROSSFADE_PROGRAMS ${target})

  if(CROSSFADE_BOARD STREQUAL "host")
    set(front_end ${arg_DESKTOP_FRONT_END})
    if(NOT front_end)
      set(front_end ${CMAKE_SOURCE_DIR}/sim/program_main.cpp)
    endif()
    add_executable(${arg_NAME} ${front_end})
    # The front-end's main() reads the command line and starts the run:
    # untimed code (cmake/untimed_code.cmake).
    crossfade_untimed_sources(${front_end})
    target_compile_definitions(${arg_NAME} PRIVATE CROSSFADE_PROGRAM_NAME="${arg_NAME}")
    target_link_libraries(${arg_NAME} PRIVATE ${arg_DESKTOP_LIBRARIES} sim sim_window board_host ${target}
      standard_streams)
    set_target_properties(${arg_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/sim)
    set(outputs ${arg_NAME})
  elseif(CROSSFADE_BOARD STREQUAL "lpc11u68")
    crossfade_program_image(${target}_image PROGRAM ${target} NAME ${arg_NAME} MAP)
    set(outputs "")
  elseif(CROSSFADE_BOARD STREQUAL "web")
    add_executable(${arg_NAME}_page ${CMAKE_SOURCE_DIR}/boards/web/web_console.cpp)
    target_link_libraries(${arg_NAME}_page PRIVATE board_web ${target})
    target_link_options(${arg_NAME}_page PRIVATE
      "SHELL:-s MODULARIZE=1"
      "SHELL:-s EXPORT_NAME=createCrossfadeModule"
      "SHELL:-s ENVIRONMENT=web"
      "SHELL:-s INITIAL_MEMORY=4194304"
      "SHELL:-s TOTAL_STACK=1048576"
      "SHELL:-s EXPORTED_FUNCTIONS=['_malloc','_free']")
    set_target_properties(${arg_NAME}_page PROPERTIES
      OUTPUT_NAME ${arg_NAME}
      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
    set(outputs ${arg_NAME}_page)
  endif()
  set_property(GLOBAL APPEND PROPERTY CROSSFADE_PROGRAM_TARGETS_${target} ${target} ${outputs})

  get_property(checked GLOBAL PROPERTY CROSSFADE_PROGRAMS_CHECKED SET)
  if(NOT checked)
    set_property(GLOBAL PROPERTY CROSSFADE_PROGRAMS_CHECKED TRUE)
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _crossfade_check_programs)
  endif()
endfunction()

# No target of one program links another program.
function(_crossfade_check_programs)
  get_property(programs GLOBAL PROPERTY CROSSFADE_PROGRAMS)
  foreach(program ${programs})
    set(others ${programs})
    list(REMOVE_ITEM others ${program})
    get_property(targets GLOBAL PROPERTY CROSSFADE_PROGRAM_TARGETS_${program})
    foreach(t ${targets})
      _crossfade_check_links(${t} ${others})
    endforeach()
  endforeach()
endfunction()
