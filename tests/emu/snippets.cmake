# The emulator's test programs (snippets/*.s), assembled with the cross
# toolchain when there is one, for a test executable:
#   emu_test_snippets(<target>)
# builds them before <target> and defines EMU_SNIPPET_DIR for it (empty
# without arm-none-eabi-gcc: those tests skip). Used by the desktop tests and
# by the emulator's tests built for WebAssembly.
include_guard(GLOBAL)
set(emu_snippet_source_dir ${CMAKE_CURRENT_LIST_DIR}/snippets)

function(emu_test_snippets target)
  find_program(EMU_ARM_GCC arm-none-eabi-gcc)
  set(snippets systick pint exception_return priority gpio hardfault busfault reset usart unmodelled clock lcd sleep debug
    pages fault_return loop wild_jump flash_write undefined stack_overflow reset_loop usart_bytes)
  if(NOT EMU_ARM_GCC)
    message(STATUS "arm-none-eabi-gcc not found: the emulator tests that run test programs will be skipped")
    target_compile_definitions(${target} PRIVATE EMU_SNIPPET_DIR="")
    return()
  endif()
  set(snippet_dir ${CMAKE_CURRENT_BINARY_DIR}/snippets)
  if(NOT TARGET emu_snippets)
    set(snippet_elves "")
    foreach(name ${snippets})
      set(src ${emu_snippet_source_dir}/${name}.s)
      set(elf ${snippet_dir}/${name}.elf)
      add_custom_command(OUTPUT ${elf}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${snippet_dir}
        COMMAND ${EMU_ARM_GCC} -mcpu=cortex-m0plus -mthumb -nostdlib -nostartfiles
                -Wl,-Ttext=0 -Wl,-e,0 -I${emu_snippet_source_dir} -o ${elf} ${src}
        DEPENDS ${src} ${emu_snippet_source_dir}/snippet.inc ${emu_snippet_source_dir}/runaway.inc
        COMMENT "Assembling the emulator test program ${name}"
        VERBATIM)
      list(APPEND snippet_elves ${elf})
    endforeach()
    add_custom_target(emu_snippets DEPENDS ${snippet_elves})
    set_target_properties(emu_snippets PROPERTIES SNIPPET_DIR ${snippet_dir})
  endif()
  add_dependencies(${target} emu_snippets)
  get_target_property(dir emu_snippets SNIPPET_DIR)
  target_compile_definitions(${target} PRIVATE EMU_SNIPPET_DIR="${dir}")
endfunction()
