# The test files whose file-local names clash with another test file's: a
# unity build of a test program compiles each of them on its own.
set(crossfade_separate_test_files
  emu/access_locator_test.cpp emu/core_agreement_test.cpp emu/core_paths_test.cpp
  emu/snapshot_registers_test.cpp emu/gdb_signals_test.cpp emu/menu_switch_test.cpp
  emu/gpio_routes_test.cpp emu/operations_test.cpp
  platform/static_roots_test.cpp)
