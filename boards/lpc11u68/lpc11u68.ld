/* LPC11U68: 256 KB flash at 0, 32 KB RAM at 0x10000000.
 *
 * The build defines the RAM budget from boards/common/memory_budget.hpp:
 *   __crossfade_ram_size, __crossfade_heap_size, __crossfade_stack_size,
 *   __crossfade_ram_code_size.
 *
 * Flash: the vector table, the code-read-protection word at 0x2FC (kept at
 * 0xFFFFFFFF: no protection), then code, constants and the initial values of
 * data.
 * RAM: the stack at the bottom, so that an overflow runs off the start of
 * RAM into unmapped memory and stops the core (the fault cannot be stacked,
 * so the M0+ locks up) instead of quietly overwriting data; then the code
 * that runs from RAM (.ramfunc: no flash wait states), data, zeroed data and
 * the heap. If they do not fit, the link fails.
 */

MEMORY
{
  FLASH (rx)  : ORIGIN = 0x00000000, LENGTH = 256K
  RAM   (rwx) : ORIGIN = 0x10000000, LENGTH = __crossfade_ram_size
}

ENTRY(resetHandler)

/* One segment per kind of memory, so that segments never overlap: the flash
 * image, the initial data (loaded in flash, run in RAM), and the RAM that
 * start-up fills (stack below the data, zeroed data and heap above it). */
PHDRS
{
  flash PT_LOAD;
  data PT_LOAD;
  stack PT_LOAD;
  zeroed PT_LOAD;
}

SECTIONS
{
  .vectors :
  {
    LONG(__stack_top)
    KEEP(*(.vectors))
  } > FLASH :flash
  ASSERT(SIZEOF(.vectors) == 48 * 4, "the vector table must be 48 words")

  /* From the end of the vector table to the code: erased flash (0xFF),
   * ending with the code-read-protection word at 0x2FC, which the boot ROM
   * reads to choose a protection level. 0xFFFFFFFF: no protection. */
  .crp (READONLY) :
  {
    . = ORIGIN(FLASH) + 0x2FC;
    LONG(0xFFFFFFFF)
  } > FLASH =0xFFFFFFFF
  ASSERT(ADDR(.crp) + SIZEOF(.crp) == 0x300, "the protection word must be at 0x2FC")

  .text :
  {
    *(.text .text.*)
    *(.rodata .rodata.*)
    . = ALIGN(4);
  } > FLASH

  /* The end of a pass of the frame loop: one empty function of its own,
   * kept whether or not anything seems to call it, so that the emulator
   * always finds it in the image by its symbol, crossfade_pass_end. */
  .pass_end :
  {
    KEEP(*(.pass_end))
    . = ALIGN(4);
  } > FLASH
  ASSERT(SIZEOF(.pass_end) > 0, "the pass-end marker crossfade_pass_end is missing")

  /* Unwind tables of library routines; unused without exceptions, but the
   * linker wants them placed. */
  .ARM.exidx :
  {
    *(.ARM.exidx .ARM.exidx.*)
  } > FLASH

  .init_array :
  {
    . = ALIGN(4);
    __preinit_array_start = .;
    KEEP(*(.preinit_array))
    __preinit_array_end = .;
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  } > FLASH

  .stack (NOLOAD) :
  {
    __stack_limit = .;
    . += __crossfade_stack_size;
    . = ALIGN(8);
    __stack_top = .;
  } > RAM :stack

  /* Code copied to RAM at start-up, like .data. */
  .ramfunc :
  {
    . = ALIGN(4);
    __ramfunc_start = .;
    *(.ramfunc .ramfunc.*)
    . = ALIGN(4);
    __ramfunc_end = .;
  } > RAM AT > FLASH :data
  __ramfunc_load = LOADADDR(.ramfunc);
  ASSERT(SIZEOF(.ramfunc) <= __crossfade_ram_code_size, "the code in RAM is over its budget")

  .data :
  {
    . = ALIGN(4);
    __data_start = .;
    *(.data .data.*)
    . = ALIGN(4);
    __data_end = .;
  } > RAM AT > FLASH :data
  __data_load = LOADADDR(.data);

  /* Sections without contents after .data: their load address is their own
   * (not behind .data's copy in flash), so that no loader zero-fills flash. */
  .bss (NOLOAD) : AT(ADDR(.bss))
  {
    . = ALIGN(4);
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(4);
    __bss_end = .;
  } > RAM :zeroed

  .heap (NOLOAD) : AT(ADDR(.heap))
  {
    . = ALIGN(8);
    __heap_start = .;
    . += __crossfade_heap_size;
    __heap_end = .;
  } > RAM :zeroed

  /* No C library start files: nothing should need these. */
  /DISCARD/ :
  {
    *(.init .fini .fini_array .fini_array.*)
  }
}
