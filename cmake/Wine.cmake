# Runs the Windows test programs under Wine, through CTest's cross-compiling
# emulator. Each build folder has its own Wine prefix, made once by the
# wine_prefix target before any program is linked (test discovery runs each
# test program right after linking it). The test preset runs one test at a
# time, as the prefix is shared.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  return()  # the caller brought an emulator of their own
endif()

# wine-run.sh calls them by name.
find_program(QK_WINE NAMES wine REQUIRED)
find_program(QK_WINESERVER NAMES wineserver REQUIRED)
set(QK_WINE_PREFIX ${PROJECT_BINARY_DIR}/wineprefix)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh ${QK_WINE_PREFIX})

add_custom_command(
  OUTPUT ${QK_WINE_PREFIX}/.ready
  COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR}
  COMMENT "Creating the Wine prefix ${QK_WINE_PREFIX}"
  VERBATIM)
add_custom_target(wine_prefix ALL DEPENDS ${QK_WINE_PREFIX}/.ready)

function(qk_programs_wait_for_wine_prefix dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      add_dependencies(${target} wine_prefix)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    qk_programs_wait_for_wine_prefix(${subdir})
  endforeach()
endfunction()
# Once every folder has declared its programs.
cmake_language(DEFER CALL qk_programs_wait_for_wine_prefix ${PROJECT_SOURCE_DIR})
