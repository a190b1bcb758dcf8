# Checks of the seams between targets, made when the build is configured.
#
# crossfade_forbid_links(TARGET t FORBIDDEN a b ...) stops the configure step
# when t reaches any of the forbidden targets through its link libraries
# (directly or through the libraries they link). The check runs at the end
# of the top directory, when every target exists.

function(_crossfade_link_closure target out)
  set(seen "")
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    if(t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    # Imported targets are seen only in the directory that found them:
    # they are named here, and not followed.
    if(NOT TARGET ${t})
      continue()
    endif()
    get_target_property(type ${t} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${t} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(iface ${t} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND links ${iface})
    endif()
    foreach(l ${links})
      # $<LINK_ONLY:x> is how a static library records a private link.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" l "${l}")
      list(APPEND todo ${l})
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(_crossfade_check_links target)
  _crossfade_link_closure(${target} closure)
  foreach(f ${ARGN})
    if(f IN_LIST closure)
      message(FATAL_ERROR "${target} must not link ${f} (it reaches it through its link libraries)")
    endif()
  endforeach()
endfunction()

function(crossfade_forbid_links)
  cmake_parse_arguments(arg "" "TARGET" "FORBIDDEN" ${ARGN})
  cmake_language(EVAL CODE "
    cmake_language(DEFER DIRECTORY \"${CMAKE_SOURCE_DIR}\" CALL _crossfade_check_links ${arg_TARGET} ${arg_FORBIDDEN})")
endfunction()
