# Code whose speed no figure depends on (the tests' own code and the reading
# of command lines) is compiled with less optimisation than the code it
# drives. It is most of what the build compiles, and optimising it is most of
# the build's time, above all with the sanitizers: one test file took 93 s of
# CPU at -O2 -g with AddressSanitizer and UBSan and 19 s at -O0, one command
# line (CLI11, header-only, compiled again in every file that includes it)
# 112 s and 22 s. The sanitizers check unoptimised code just as well. (The
# fuzz build keeps -O1 here: at -O0 the command-line targets ran 5 times
# fewer inputs a second.)
if(CROSSFADE_SANITIZE)
  set(CROSSFADE_UNTIMED_OPTIONS -O0)
else()
  set(CROSSFADE_UNTIMED_OPTIONS $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-O1>)
endif()

# Compiles the listed sources of the calling folder as untimed code.
function(crossfade_untimed_sources)
  set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${CROSSFADE_UNTIMED_OPTIONS}")
endfunction()
