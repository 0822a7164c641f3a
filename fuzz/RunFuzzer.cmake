# Runs one fuzz target for a fixed time and fails if it finds anything.
#   cmake -D FUZZER=exe -D SEEDS=dir[|dir...] -D WORK=dir -D SECONDS=n [-D DICT=file] [-D MAX_LEN=n]
#         -P RunFuzzer.cmake
# QK_FUZZ_SECONDS in the environment replaces SECONDS (the long run).
if(DEFINED ENV{QK_FUZZ_SECONDS})
  set(SECONDS $ENV{QK_FUZZ_SECONDS})
endif()
file(MAKE_DIRECTORY ${WORK}/corpus ${WORK}/artifacts)
string(REPLACE "|" ";" seed_folders "${SEEDS}")
# libFuzzer stops at a folder that isn't there; a target may have no seeds of
# its own yet.
set(seeds "")
foreach(folder IN LISTS seed_folders)
  if(IS_DIRECTORY ${folder})
    list(APPEND seeds ${folder})
  endif()
endforeach()
set(options "")
if(DICT)
  list(APPEND options -dict=${DICT})
endif()
if(MAX_LEN)
  list(APPEND options -max_len=${MAX_LEN})
endif()
execute_process(
  COMMAND ${FUZZER} -max_total_time=${SECONDS} -print_final_stats=1 -timeout=20 ${options}
          -artifact_prefix=${WORK}/artifacts/ ${WORK}/corpus ${seeds}
  RESULT_VARIABLE rc
  ERROR_VARIABLE log)
string(REGEX MATCH "stat::number_of_executed_units: [0-9]+" runs "${log}")
string(REGEX REPLACE ".*: " "" runs "${runs}")
# The coverage it reached: the last "cov:" figure libFuzzer printed.
string(REGEX MATCHALL "cov: [0-9]+" covs "${log}")
list(POP_BACK covs cov)
string(REPLACE "cov: " "" cov "${cov}")
get_filename_component(name ${FUZZER} NAME)
if(NOT rc EQUAL 0)
  message("${log}")
  message(FATAL_ERROR "${name} failed (${rc}); the input is in ${WORK}/artifacts")
endif()
message("${name}: ${runs} executions in ${SECONDS} s, coverage ${cov} edges, nothing found")
