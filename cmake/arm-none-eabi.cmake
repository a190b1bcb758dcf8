# Cross toolchain for the LPC11U68 (ARM Cortex-M0+): the GNU arm-none-eabi
# compilers with newlib-nano. Selects the chip board.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
set(CMAKE_ASM_COMPILER arm-none-eabi-gcc)
set(CMAKE_OBJCOPY arm-none-eabi-objcopy CACHE FILEPATH "objcopy for the firmware image")
set(CMAKE_SIZE arm-none-eabi-size CACHE FILEPATH "size for the firmware report")

# There is nothing to run on the build machine: test compilations make a
# library instead of an executable.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CROSSFADE_BOARD "lpc11u68" CACHE STRING "Board to build the console for: host or lpc11u68" FORCE)

set(cpu_flags "-mcpu=cortex-m0plus -mthumb")
# -g: debug information in the ELF for a debugger; the code is the same without it.
set(CMAKE_C_FLAGS_INIT "${cpu_flags} -g -ffunction-sections -fdata-sections")
set(CMAKE_ASM_FLAGS_INIT "${cpu_flags}")
# No exceptions or RTTI on the chip; static locals need no thread-safe guards
# (one thread, and interrupts never construct them).
set(CMAKE_CXX_FLAGS_INIT
  "${cpu_flags} -g -ffunction-sections -fdata-sections -fno-exceptions -fno-rtti -fno-threadsafe-statics")
# newlib-nano for the few C library functions used (memcpy, memset); the
# board supplies the start-up code, so no C run-time start files.
set(CMAKE_EXE_LINKER_FLAGS_INIT "${cpu_flags} --specs=nano.specs -nostartfiles -Wl,--gc-sections")

# Programs and libraries of the build machine are not for the target.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
