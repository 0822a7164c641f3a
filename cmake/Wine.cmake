# Runs the Windows test programs under Wine, through CTest's cross-compiling
# emulator. Each build folder has its own Wine prefix, made once by the
# wine_prefix target before any test program is linked (test discovery runs
# each program right after linking it).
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
