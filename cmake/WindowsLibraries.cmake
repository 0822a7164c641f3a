# The Windows tool's libraries -- zlib, libpng, libjpeg-turbo and Assimp --
# cross-built from Debian's own source packages by scripts/windows-libraries.sh
# into a cache folder every build folder of the machine shares. The first
# configure that needs them builds them (a few minutes); later ones find the
# folder and go on at once. find_package(PNG), find_package(JPEG) and
# find_package(assimp) then resolve there, and nowhere else: the toolchain
# finds libraries under its roots only.
set(qk_script ${PROJECT_SOURCE_DIR}/scripts/windows-libraries.sh)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${qk_script} ${CMAKE_TOOLCHAIN_FILE})
# The script's progress goes to the terminal; its last line is the prefix.
execute_process(COMMAND bash ${qk_script}
  RESULT_VARIABLE qk_rc OUTPUT_VARIABLE qk_out OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT qk_rc EQUAL 0)
  message(FATAL_ERROR "The Windows libraries could not be built (scripts/windows-libraries.sh, above)")
endif()
string(REGEX MATCH "[^\n]*$" QK_WINDOWS_LIBRARIES "${qk_out}")
if(NOT EXISTS ${QK_WINDOWS_LIBRARIES}/versions.txt)
  message(FATAL_ERROR "scripts/windows-libraries.sh named ${QK_WINDOWS_LIBRARIES}, which holds no libraries")
endif()
message(STATUS "Windows libraries: ${QK_WINDOWS_LIBRARIES}")
list(APPEND CMAKE_FIND_ROOT_PATH ${QK_WINDOWS_LIBRARIES})
unset(qk_script)
unset(qk_rc)
unset(qk_out)
