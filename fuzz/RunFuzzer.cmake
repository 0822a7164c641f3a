# Runs one fuzz target for a fixed time and fails if it finds anything.
#   cmake -D FUZZER=exe -D SEEDS=dir -D WORK=dir -D SECONDS=n -P RunFuzzer.cmake
# QK_FUZZ_SECONDS in the environment replaces SECONDS (the long run).
if(DEFINED ENV{QK_FUZZ_SECONDS})
  set(SECONDS $ENV{QK_FUZZ_SECONDS})
endif()
file(MAKE_DIRECTORY ${WORK}/corpus ${WORK}/artifacts)
execute_process(
  COMMAND ${FUZZER} -max_total_time=${SECONDS} -print_final_stats=1 -timeout=20
          -artifact_prefix=${WORK}/artifacts/ ${WORK}/corpus ${SEEDS}
  RESULT_VARIABLE rc
  ERROR_VARIABLE log)
string(REGEX MATCH "stat::number_of_executed_units: [0-9]+" runs "${log}")
string(REGEX REPLACE ".*: " "" runs "${runs}")
get_filename_component(name ${FUZZER} NAME)
if(NOT rc EQUAL 0)
  message("${log}")
  message(FATAL_ERROR "${name} failed (${rc}); the input is in ${WORK}/artifacts")
endif()
message("${name}: ${runs} executions in ${SECONDS} s, nothing found")
