# The header-only libraries the tool builds with (nlohmann-json, CLI11,
# fast_float), taken from the build machine's /usr/include for every build,
# the Windows cross build included. Their folders are linked into a staging
# folder in the build tree, and only that folder goes on the include path: a
# cross build that put /usr/include itself there would pick up the Linux C
# library's headers in place of mingw's.
#
# Defines the interface targets qk::json, qk::cli11, qk::fast_float.
set(QK_STAGED_INCLUDE ${PROJECT_BINARY_DIR}/staged-include)
file(MAKE_DIRECTORY ${QK_STAGED_INCLUDE})

# qk_stage_headers(<target> <folder> <header inside it>)
# Finds <folder>/<header> on the build machine and stages <folder>.
function(qk_stage_headers target folder header)
  string(MAKE_C_IDENTIFIER "QK_${folder}_ROOT" var)
  # The build machine's headers, also when cross-compiling (which otherwise
  # looks only under the target's root).
  find_path(${var} ${folder}/${header} PATHS /usr/include /usr/local/include
            NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
  if(NOT ${var})
    message(FATAL_ERROR "${folder}/${header} not found in /usr/include (scripts/packages.txt names the package)")
  endif()
  file(CREATE_LINK ${${var}}/${folder} ${QK_STAGED_INCLUDE}/${folder} SYMBOLIC)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${target} SYSTEM INTERFACE ${QK_STAGED_INCLUDE})
endfunction()

qk_stage_headers(qk::json nlohmann json.hpp)
qk_stage_headers(qk::cli11 CLI CLI.hpp)
qk_stage_headers(qk::fast_float fast_float fast_float.h)
