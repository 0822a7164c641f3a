# Runs viewport-uv on input it must refuse, in a fresh folder, and checks
# the refusal: exit code 1, one line on stderr matching EXPECT, no output.
#   cmake -D TOOL=<program|arg|...> -D ARGS=<arg|...> -D WORK=<folder> -D EXPECT=<regex>
#         -P check_tool_refusal.cmake
# Lists are given with | in place of ; (CTest would split them).
foreach(var TOOL ARGS WORK EXPECT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()
string(REPLACE "|" ";" command "${TOOL}")
string(REPLACE "|" ";" args "${ARGS}")

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${command} ${args} -o out
  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX REPLACE "\r?\n$" "" line "${err}")
if(NOT rc EQUAL 1 OR line MATCHES "\n" OR NOT line MATCHES "${EXPECT}")
  message(FATAL_ERROR "viewport-uv ${args} should fail with exit code 1 and one line matching\n  ${EXPECT}\n"
                      "it gave ${rc} and:\n${err}")
endif()
if(EXISTS ${WORK}/out)
  message(FATAL_ERROR "viewport-uv ${args} was refused, yet made the output folder")
endif()
message(STATUS "refused: ${line}")
