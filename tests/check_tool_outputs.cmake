# Runs viewport-uv once in a fresh folder and compares every file it writes
# with a reference folder, each file whole: the same names, the same bytes.
# The references are the Linux build's outputs (tests/data/tool_reference/);
# the Windows build under Wine must write the same files.
#   cmake -D TOOL=<program|arg|...> -D ARGS=<arg|...> -D WORK=<folder> -D REFERENCE=<folder>
#         [-D MAY_REFRESH=ON] -P check_tool_outputs.cmake
# Lists are given with | in place of ; (CTest would split them). The tool
# writes into WORK/out. With QK_REFRESH_TOOL_REFERENCE=1 in the environment
# and MAY_REFRESH on (the Linux build), the outputs replace the reference.
foreach(var TOOL WORK REFERENCE)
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
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "viewport-uv ${args} -o out failed (${rc}):\n${out}${err}")
endif()

file(GLOB written LIST_DIRECTORIES false RELATIVE ${WORK}/out ${WORK}/out/*)
list(SORT written)

if("$ENV{QK_REFRESH_TOOL_REFERENCE}" STREQUAL "1")
  if(NOT MAY_REFRESH)
    message(FATAL_ERROR "the reference is the Linux build's outputs; refresh it from build/default")
  endif()
  file(REMOVE_RECURSE ${REFERENCE})
  file(COPY ${WORK}/out/ DESTINATION ${REFERENCE})
  message(STATUS "refreshed ${REFERENCE}: ${written}")
  return()
endif()

file(GLOB expected LIST_DIRECTORIES false RELATIVE ${REFERENCE} ${REFERENCE}/*)
list(SORT expected)
if(NOT expected)
  message(FATAL_ERROR "no reference files in ${REFERENCE}")
endif()
if(NOT written STREQUAL expected)
  message(FATAL_ERROR "files: viewport-uv wrote\n  ${written}\nthe reference holds\n  ${expected}")
endif()

set(differ "")
foreach(name IN LISTS expected)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/out/${name} ${REFERENCE}/${name}
    RESULT_VARIABLE different)
  if(different)
    file(SIZE ${WORK}/out/${name} size)
    file(SIZE ${REFERENCE}/${name} reference_size)
    string(APPEND differ "\n  ${name}: ${size} bytes written, ${reference_size} in the reference")
    # For the texts, the first line that differs.
    if(name MATCHES "\\.(csv|obj)$")
      file(STRINGS ${WORK}/out/${name} lines)
      file(STRINGS ${REFERENCE}/${name} reference_lines)
      list(LENGTH lines n)
      list(LENGTH reference_lines m)
      set(i 0)
      while(i LESS n AND i LESS m)
        list(GET lines ${i} a)
        list(GET reference_lines ${i} b)
        if(NOT a STREQUAL b)
          math(EXPR line "${i} + 1")
          string(APPEND differ "; line ${line} reads \"${a}\", the reference \"${b}\"")
          break()
        endif()
        math(EXPR i "${i} + 1")
      endwhile()
    endif()
  endif()
endforeach()
if(differ)
  message(FATAL_ERROR "outputs differ from ${REFERENCE}:${differ}")
endif()
list(LENGTH expected count)
message(STATUS "${count} files, each the same as the reference: ${expected}")
