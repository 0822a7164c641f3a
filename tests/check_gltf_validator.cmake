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
if(NOT NODE OR NOT EXISTS "${NODE}")
  message(FATAL_ERROR "Node.js was not found when the build was configured (${NODE}): "
                      "scripts/setup.sh installs it (Debian's nodejs), then configure again")
endif()
get_filename_component(validator_dir ${VALIDATE} DIRECTORY)
if(NOT EXISTS ${validator_dir}/node_modules/gltf-validator/package.json)
  message(FATAL_ERROR "the glTF validator is not installed in ${validator_dir}: "
                      "scripts/setup.sh installs it (npm ci there, from its package-lock.json)")
endif()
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
