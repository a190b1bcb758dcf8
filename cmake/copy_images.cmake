# Copies the firmware images (ELF, flash bytes, linker maps) of the folder
# FROM into the folder TO, leaving a file that is already the same alone.
#   cmake -DFROM=<dir> -DTO=<dir> -P copy_images.cmake
file(GLOB images ${FROM}/*.elf ${FROM}/*.bin ${FROM}/*.map)
if(NOT images)
  message(FATAL_ERROR "copy_images: no firmware image in ${FROM}")
endif()
file(MAKE_DIRECTORY ${TO})
foreach(image ${images})
  get_filename_component(name ${image} NAME)
  file(COPY_FILE ${image} ${TO}/${name} ONLY_IF_DIFFERENT)
endforeach()
