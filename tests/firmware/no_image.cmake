# Stands in for the firmware tests in a build without the cross compiler:
# skipped, except in CI (CI set), where a missing firmware image fails.
if(DEFINED ENV{CI} AND NOT "$ENV{CI}" STREQUAL "")
  message(FATAL_ERROR "no firmware image: arm-none-eabi-gcc was not found when the build was configured (CI is set: the cross compiler must be installed)")
endif()
message("skipped: no firmware image (arm-none-eabi-gcc was not found when the build was configured)")
