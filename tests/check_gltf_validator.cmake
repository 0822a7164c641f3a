# Runs viewport-uv in a fresh folder, then the Khronos glTF validator on the
# GLB it wrote: no error and no warning may be reported.
#   cmake -D TOOL=<program|arg|...> -D ARGS=<arg|...> -D WORK=<folder> -D NODE=<node>
#         -D VALIDATE=<validate.js> -P check_gltf_validator.cmake
# Lists are given with | in place of ; (CTest would split them).
foreach(var TOOL ARGS WORK NODE VALIDATE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()
string(REPLACE "|" ";" command "${TOOL}")
string(REPLACE "|" ";" args "${ARGS}")

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${command} ${args} -o out -q
  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "viewport-uv ${args} failed (${rc}):\n${err}")
endif()
file(GLOB glbs ${WORK}/out/*.glb)
if(NOT glbs)
  message(FATAL_ERROR "viewport-uv ${args} wrote no GLB")
endif()
execute_process(COMMAND ${NODE} ${VALIDATE} ${glbs} RESULT_VARIABLE rc OUTPUT_VARIABLE report ERROR_VARIABLE err)
message(STATUS "${report}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the glTF validator found errors or warnings")
endif()
