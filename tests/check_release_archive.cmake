# Makes the release archive with CPack, unpacks it into a fresh folder and
# checks what users get: exactly the module, its checksum, the install guide,
# the license and (given TOOL) viewport-uv.exe, in one folder named like the
# archive; the module and the tool the ones the build made; the checksum
# right, in sha256sum's format; the texts with Windows line ends. The
# unpacked folder stays for release_archive_test and the tool's tests.
# No shipped binary carries a path of the build machine (BUILD_DIR,
# SOURCE_DIR): a lone copy must not find files the user never installed.
#   cmake -D CPACK=... -D CPACK_CONFIG=... -D BUILD_CONFIG=... -D NAME=... -D VERSION=...
#         -D WORK=... -D MODULE=... -D LICENSE=... [-D TOOL=...] [-D BUILD_DIR=... -D SOURCE_DIR=...]
#         -P check_release_archive.cmake
foreach(var CPACK CPACK_CONFIG NAME VERSION WORK MODULE LICENSE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/unpacked)
set(config_arg "")
if(BUILD_CONFIG)
  set(config_arg -C ${BUILD_CONFIG})
endif()
execute_process(COMMAND ${CPACK} --config ${CPACK_CONFIG} ${config_arg} -B ${WORK}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(archive ${WORK}/${NAME}.zip)
if(NOT rc EQUAL 0 OR NOT EXISTS ${archive})
  message(FATAL_ERROR "cpack made no ${archive} (${rc}):\n${out}\n${err}")
endif()
file(SIZE ${archive} size)
message(STATUS "${NAME}.zip: ${size} bytes")

execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${archive}
  WORKING_DIRECTORY ${WORK}/unpacked RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${archive}: ${err}")
endif()

file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE ${WORK}/unpacked ${WORK}/unpacked/*)
list(SORT found)
set(expected ${NAME}/INSTALL.txt ${NAME}/LICENSE.txt ${NAME}/qelvo_Korsalind_64.p
             ${NAME}/qelvo_Korsalind_64.p.sha256)
if(TOOL)
  list(APPEND expected ${NAME}/viewport-uv.exe)
endif()
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "contents: ${archive} holds\n  ${found}\nnot\n  ${expected}")
endif()
set(dir ${WORK}/unpacked/${NAME})

execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${dir}/qelvo_Korsalind_64.p ${MODULE}
  RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "module: the archive's qelvo_Korsalind_64.p is not the built ${MODULE}")
endif()
if(TOOL)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${dir}/viewport-uv.exe ${TOOL}
    RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "tool: the archive's viewport-uv.exe is not the built ${TOOL}")
  endif()
endif()

# How many line ends a text has, and how many of them are CR LF, read as
# bytes (file(READ) drops CRs). In hex, an ASCII text's "0a" and "0d0a" can
# only match at byte boundaries.
function(count_line_ends file lf crlf)
  file(READ ${file} hex HEX)
  string(REGEX MATCHALL "0a" lfs "${hex}")
  string(REGEX MATCHALL "0d0a" crlfs "${hex}")
  list(LENGTH lfs n)
  list(LENGTH crlfs m)
  set(${lf} ${n} PARENT_SCOPE)
  set(${crlf} ${m} PARENT_SCOPE)
endfunction()

# The checksum: sha256sum's line for the module, and sha256sum agrees.
count_line_ends(${dir}/qelvo_Korsalind_64.p.sha256 lf crlf)
if(NOT lf EQUAL 1 OR NOT crlf EQUAL 0)
  message(FATAL_ERROR "checksum: qelvo_Korsalind_64.p.sha256 is not one line with a Unix line end")
endif()
file(READ ${dir}/qelvo_Korsalind_64.p.sha256 line)
file(SHA256 ${dir}/qelvo_Korsalind_64.p hash)
if(NOT line MATCHES "^[0-9a-f]+  qelvo_Korsalind_64\\.p\n$" OR NOT line STREQUAL "${hash}  qelvo_Korsalind_64.p\n")
  message(FATAL_ERROR "checksum: qelvo_Korsalind_64.p.sha256 reads \"${line}\"; the module's SHA-256 is ${hash}")
endif()
find_program(SHA256SUM sha256sum REQUIRED)
execute_process(COMMAND ${SHA256SUM} --check --strict qelvo_Korsalind_64.p.sha256
  WORKING_DIRECTORY ${dir} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "checksum: sha256sum --check fails: ${out}${err}")
endif()

# The texts: Windows line ends throughout; the license word for word.
foreach(text INSTALL.txt LICENSE.txt)
  count_line_ends(${dir}/${text} lf crlf)
  if(lf LESS 10 OR NOT crlf EQUAL lf)
    message(FATAL_ERROR "${text}: ${crlf} of its ${lf} line ends are CR LF")
  endif()
endforeach()
file(READ ${LICENSE} license)
file(READ ${dir}/LICENSE.txt shipped)
if(NOT shipped STREQUAL license)
  message(FATAL_ERROR "license: LICENSE.txt is not the repository's LICENSE")
endif()
foreach(binary qelvo_Korsalind_64.p viewport-uv.exe)
  if(NOT EXISTS ${dir}/${binary})
    continue()
  endif()
  foreach(path IN ITEMS ${BUILD_DIR} ${SOURCE_DIR})
    string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" pattern "${path}")
    file(STRINGS ${dir}/${binary} carried REGEX "${pattern}")
    if(carried)
      list(GET carried 0 first)
      message(FATAL_ERROR "${binary} carries the build machine's path ${path}: \"${first}\"")
    endif()
  endforeach()
endforeach()

file(READ ${dir}/INSTALL.txt guide)
set(guide_says "qelvo_Korsalind ${VERSION} " "Add Plugins" "CommandSequence" "\"viewport\"" "render frame")
set(guide_lacks "")
if(TOOL)
  # What the tool is, what it reads, how to run it on an object, then on a
  # scene (at the frame Layout was on), where its files go, what the camera
  # sees and the painting's previews; nothing of the build's inside.
  list(APPEND guide_says "VIEWPORT-UV.EXE" "viewport-uv.exe \"C:\\Projects" ".lwo\" -o " ".lws\" -o "
       "\"viewport-uv-out\"" "NAME.lwo" "--frame-number" "--render-size"
       "LWOB" "formats 2 to 5" "at the frame Layout" "--visibility" "viewport_seen" "--image"
       "NAME_preview_turned.png")
  set(guide_lacks "stand-in" "_mod_descrip" "README")
else()
  set(guide_lacks "viewport-uv")
endif()
foreach(says IN LISTS guide_says)
  string(FIND "${guide}" "${says}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "guide: INSTALL.txt does not say \"${says}\"")
  endif()
endforeach()
foreach(lacks IN LISTS guide_lacks)
  string(FIND "${guide}" "${lacks}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "guide: INSTALL.txt speaks of ${lacks}, which the archive lacks")
  endif()
endforeach()
message(STATUS "${NAME}.zip: ${found}")
