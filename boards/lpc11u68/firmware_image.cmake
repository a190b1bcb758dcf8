# One function for every firmware image of the chip board: the demo's, the
# collector's test images and the emulator's test programs.
#
#   crossfade_firmware_image(TARGET NAME <stem> DIRECTORY <dir>
#     SOURCES <files...> [LIBRARIES <targets...>] [DEFINITIONS <defs...>] [MAP])
#
# links <dir>/<stem>.elf with the board's linker script and memory budget
# (boards/common/memory_budget.hpp, as compile definitions and linker
# symbols), then has the image tool write the boot ROM's valid-code
# checksum into it and make <dir>/<stem>.bin, its flash bytes. MAP: also the
# linker map <dir>/<stem>.map and the memory and size reports.
#
# The image tool is a desktop program: CROSSFADE_IMAGE_TOOL names it when a
# desktop build made it; otherwise it is built here, with the desktop
# compiler, from tools/lpc_image.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/memory_budget.cmake)
get_filename_component(crossfade_board_dir ${CMAKE_CURRENT_LIST_DIR} ABSOLUTE)
get_filename_component(crossfade_repo_dir ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)
crossfade_read_memory_budget(${crossfade_repo_dir}/boards/common/memory_budget.hpp)

set(CROSSFADE_IMAGE_TOOL "" CACHE FILEPATH "The image tool (crossfade-image) of a desktop build; empty: built here")
set(crossfade_image_tool_target "")
if(CROSSFADE_IMAGE_TOOL STREQUAL "")
  include(ExternalProject)
  set(crossfade_image_tool_dir ${CMAKE_BINARY_DIR}/image-tool)
  set(crossfade_image_tool ${crossfade_image_tool_dir}/crossfade-image)
  ExternalProject_Add(crossfade_image_tool
    SOURCE_DIR ${crossfade_repo_dir}/tools/lpc_image
    BINARY_DIR ${crossfade_image_tool_dir}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${crossfade_image_tool})
  set(crossfade_image_tool_target crossfade_image_tool)
else()
  set(crossfade_image_tool ${CROSSFADE_IMAGE_TOOL})
endif()

function(crossfade_firmware_image target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "MAP" "NAME;DIRECTORY" "SOURCES;LIBRARIES;DEFINITIONS")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_NAME OR NOT arg_DIRECTORY OR NOT arg_SOURCES)
    message(FATAL_ERROR "crossfade_firmware_image(${target}): NAME, DIRECTORY and SOURCES are needed; unknown: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  set(script ${crossfade_board_dir}/lpc11u68.ld)
  set(elf ${arg_DIRECTORY}/${arg_NAME}.elf)
  set(bin ${arg_DIRECTORY}/${arg_NAME}.bin)
  add_executable(${target} ${arg_SOURCES})
  # Relinked (and so patched again) when the linker script or the tool changes.
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${arg_NAME}
    SUFFIX .elf
    RUNTIME_OUTPUT_DIRECTORY ${arg_DIRECTORY}
    LINK_DEPENDS "${script};${crossfade_image_tool}")
  target_compile_definitions(${target} PRIVATE
    CROSSFADE_RAM_BYTES=${crossfade_ramBytes}
    CROSSFADE_HEAP_BYTES=${crossfade_heapBytes}
    CROSSFADE_STACK_BYTES=${crossfade_stackBytes}
    CROSSFADE_RAM_CODE_BYTES=${crossfade_ramCodeBytes}
    ${arg_DEFINITIONS})
  target_link_libraries(${target} PRIVATE ${arg_LIBRARIES})
  target_link_options(${target} PRIVATE
    -T${script}
    -Wl,--defsym=__crossfade_ram_size=${crossfade_ramBytes}
    -Wl,--defsym=__crossfade_heap_size=${crossfade_heapBytes}
    -Wl,--defsym=__crossfade_stack_size=${crossfade_stackBytes}
    -Wl,--defsym=__crossfade_ram_code_size=${crossfade_ramCodeBytes})
  set(byproducts ${bin})
  set(report "")
  if(arg_MAP)
    target_link_options(${target} PRIVATE -Wl,-Map=${arg_DIRECTORY}/${arg_NAME}.map,--cref -Wl,--print-memory-usage)
    list(APPEND byproducts ${arg_DIRECTORY}/${arg_NAME}.map)
    set(report COMMAND ${CMAKE_SIZE} ${elf})
  endif()
  if(crossfade_image_tool_target)
    add_dependencies(${target} ${crossfade_image_tool_target})
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${crossfade_image_tool} patch ${elf} --bin ${bin}
    ${report}
    BYPRODUCTS ${byproducts}
    VERBATIM)
endfunction()
