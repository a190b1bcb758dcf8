# Reads the RAM budget (ramBytes, heapBytes, stackBytes, ramCodeBytes) from
# boards/common/memory_budget.hpp, so that the linker script reserves exactly
# what the C++ side says. Sets crossfade_<name> for each, in bytes.
function(crossfade_read_memory_budget header)
  file(STRINGS ${header} lines REGEX "constexpr std::size_t [A-Za-z]+Bytes = ")
  foreach(line IN LISTS lines)
    if(line MATCHES "constexpr std::size_t ([A-Za-z]+Bytes) = ([0-9 *+()]+);")
      math(EXPR value "${CMAKE_MATCH_2}")
      set(crossfade_${CMAKE_MATCH_1} ${value} PARENT_SCOPE)
      set(crossfade_${CMAKE_MATCH_1} ${value})
    endif()
  endforeach()
  foreach(name ramBytes heapBytes stackBytes ramCodeBytes)
    if(NOT DEFINED crossfade_${name})
      message(FATAL_ERROR "${header}: no plain 'constexpr std::size_t ${name} = <number>;' line")
    endif()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
endfunction()
