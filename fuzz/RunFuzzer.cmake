# Runs one fuzz target and fails if it finds anything.
#   cmake -D FUZZER=exe -D SEEDS=dir[|dir...] -D FINDINGS=dir -D WORK=dir -D RUNS=n [-D DICT=file] [-D MAX_LEN=n]
#         -P RunFuzzer.cmake
#
# By default the run is the same on every run of a commit: the committed
# findings are replayed one by one, then the fuzzer starts from an empty work
# folder and the seeds and runs RUNS executions from a fixed seed.
# QK_FUZZ_SECONDS in the environment makes it open-ended instead (the long
# run): that many seconds from a new random seed, keeping its corpus.
file(MAKE_DIRECTORY ${WORK}/artifacts)
# The findings seed the run too: they reach code the seeds may not.
string(REPLACE "|" ";" seed_folders "${SEEDS}|${FINDINGS}")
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
get_filename_component(name ${FUZZER} NAME)

# Every input a fuzz run once broke the code with, exactly as found.
set(found "")
if(FINDINGS AND IS_DIRECTORY ${FINDINGS})
  file(GLOB found LIST_DIRECTORIES false ${FINDINGS}/*)
  list(SORT found)
endif()
if(found)
  execute_process(COMMAND ${FUZZER} ${found} RESULT_VARIABLE rc ERROR_VARIABLE log)
  if(NOT rc EQUAL 0)
    message("${log}")
    message(FATAL_ERROR "${name} failed (${rc}) on a committed finding in ${FINDINGS}")
  endif()
  list(LENGTH found replayed)
else()
  set(replayed 0)
endif()

if(DEFINED ENV{QK_FUZZ_SECONDS})
  set(limit -max_total_time=$ENV{QK_FUZZ_SECONDS})
  set(what "$ENV{QK_FUZZ_SECONDS} s from a random seed")
else()
  # Nothing of an earlier run carries over: the same seeds, the same order.
  file(REMOVE_RECURSE ${WORK}/corpus)
  set(limit -runs=${RUNS} -seed=1 -reload=0)
  set(what "${RUNS} runs from seed 1")
endif()
file(MAKE_DIRECTORY ${WORK}/corpus)
execute_process(
  COMMAND ${FUZZER} ${limit} -print_final_stats=1 -timeout=20 ${options}
          -artifact_prefix=${WORK}/artifacts/ ${WORK}/corpus ${seeds}
  RESULT_VARIABLE rc
  ERROR_VARIABLE log)
string(REGEX MATCH "stat::number_of_executed_units: [0-9]+" runs "${log}")
string(REGEX REPLACE ".*: " "" runs "${runs}")
# The coverage it reached: the last "cov:" figure libFuzzer printed.
string(REGEX MATCHALL "cov: [0-9]+" covs "${log}")
list(POP_BACK covs cov)
string(REPLACE "cov: " "" cov "${cov}")
if(NOT rc EQUAL 0)
  message("${log}")
  message(FATAL_ERROR "${name} failed (${rc}); the input is in ${WORK}/artifacts: keep it in ${FINDINGS}/ "
                      "and mend what it broke")
endif()
message("${name}: ${replayed} findings replayed; ${what}: ${runs} executions, coverage ${cov} edges, nothing found")
