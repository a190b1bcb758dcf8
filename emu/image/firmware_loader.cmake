# The loader of firmware images (firmware_image.cpp), the ELF reader under
# it and the boot ROM's rules of a flash image (boot_rules.cpp), apart from
# the rest of the emulator: the image tool (tools/lpc_image) links them too,
# also when it is built on its own for a cross build.

# ELF files, read with the layouts of <elf.h> (the C library's header, on
# the desktop and in WebAssembly): by the loader, and by the tests of the image.
add_library(elf_file STATIC ${CMAKE_CURRENT_LIST_DIR}/elf_file.cpp)

add_library(lpc_boot_rules STATIC ${CMAKE_CURRENT_LIST_DIR}/boot_rules.cpp)

add_library(firmware_loader STATIC ${CMAKE_CURRENT_LIST_DIR}/firmware_image.cpp)
target_link_libraries(firmware_loader PUBLIC elf_file lpc_boot_rules)
