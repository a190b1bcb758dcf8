# CLI11 is header-only: every file that includes it compiles the whole
# parser again (seconds of the build each). One file of the project, the
# command-line library's, includes it and one library links it; the
# configure step stops when another source includes it or another target
# links it.
include_guard(GLOBAL)

# Stops with the names of the sources besides allowed (a path from the top
# of the source tree) that include <CLI/...>, and, at the end of the top
# directory, of the targets besides library that link CLI11::CLI11.
function(crossfade_check_cli11_in_one_file library allowed)
  file(GLOB tops LIST_DIRECTORIES true RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/*)
  set(found "")
  foreach(top ${tops})
    if(NOT IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${top} OR top MATCHES "^(\\.|build|node_modules$)")
      continue()
    endif()
    file(GLOB_RECURSE sources RELATIVE ${CMAKE_SOURCE_DIR}
      ${CMAKE_SOURCE_DIR}/${top}/*.cpp ${CMAKE_SOURCE_DIR}/${top}/*.hpp
      ${CMAKE_SOURCE_DIR}/${top}/*.cc ${CMAKE_SOURCE_DIR}/${top}/*.h)
    foreach(source ${sources})
      if(source STREQUAL allowed)
        continue()
      endif()
      file(STRINGS ${CMAKE_SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]CLI/")
      if(includes)
        list(APPEND found ${source})
      endif()
    endforeach()
  endforeach()
  if(found)
    list(JOIN found ", " found)
    message(FATAL_ERROR "${found}: include CLI11, which only ${allowed} may (declare the command line with command_line/app.hpp)")
  endif()
  # A deferred call reads its arguments' variables when it runs: the names
  # are put in its text now.
  cmake_language(EVAL CODE "
    cmake_language(DEFER DIRECTORY \"${CMAKE_SOURCE_DIR}\" CALL _crossfade_check_cli11_links ${library} \"${CMAKE_SOURCE_DIR}\")")
endfunction()

function(_crossfade_cli11_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _crossfade_cli11_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(_crossfade_check_cli11_links library top)
  _crossfade_cli11_targets(${top} targets)
  set(found "")
  foreach(t ${targets})
    if(t STREQUAL library)
      continue()
    endif()
    get_target_property(type ${t} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${t} LINK_LIBRARIES)
    endif()
    get_target_property(interface ${t} INTERFACE_LINK_LIBRARIES)
    if("CLI11::CLI11" IN_LIST links OR "CLI11::CLI11" IN_LIST interface)
      list(APPEND found ${t})
    endif()
  endforeach()
  if(found)
    list(JOIN found ", " found)
    message(FATAL_ERROR "${found}: link CLI11::CLI11, which only ${library} may (link ${library} instead)")
  endif()
endfunction()
