# The Windows module file's shape, read with the cross objdump: machine,
# export directory name, the one export, and imports of system DLLs only.
if(NOT CMAKE_OBJDUMP)
  message(FATAL_ERROR "No objdump for the Windows module checks")
endif()

function(qk_windows_module_check name check file)
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DCHECK=${check}
    -DFILE=${file} -P ${CMAKE_CURRENT_SOURCE_DIR}/check_windows_module.cmake)
  if(ARGN)
    set_tests_properties(${name} PROPERTIES ${ARGN})
  endif()
endfunction()

set(module $<TARGET_FILE:qelvo_Korsalind>)
qk_windows_module_check(ModuleFile.IsA64BitWindowsDll machine ${module})
qk_windows_module_check(ModuleFile.ExportDirectoryNamesTheFile name ${module})
qk_windows_module_check(ModuleFile.ExportsOnlyTheDescriptor exports ${module})
qk_windows_module_check(ModuleFile.ImportsOnlySystemDlls imports ${module})

# The checks refuse a library that is named otherwise and exports another
# symbol (mingw exports every symbol of a library without an export list).
set(other $<TARGET_FILE:fixture_no_descriptor>)
qk_windows_module_check(ModuleFileCheck.RefusesAnotherName name ${other}
  PASS_REGULAR_EXPRESSION "\"fixture_no_descriptor\\.p\"")
qk_windows_module_check(ModuleFileCheck.RefusesOtherExports exports ${other}
  PASS_REGULAR_EXPRESSION "exports-more-than-_mod_descrip:.*fixture_answer")

# viewport-uv.exe: a 64-bit console program that runs on a plain Windows,
# with the C and C++ runtimes linked in.
if(QK_BUILD_TOOL)
  set(tool $<TARGET_FILE:viewport-uv>)
  qk_windows_module_check(ToolProgram.IsA64BitWindowsConsoleProgram program ${tool})
  qk_windows_module_check(ToolProgram.ImportsOnlySystemDlls imports ${tool})
  # The import check refuses a program that needs a DLL other than Windows'
  # own, as a library linked without -static would.
  add_library(fixture_foreign_dll SHARED fixtures/no_descriptor.c)
  add_executable(fixture_needs_foreign_dll fixtures/needs_foreign_dll.c)
  target_link_libraries(fixture_needs_foreign_dll PRIVATE fixture_foreign_dll)
  qk_windows_module_check(ToolProgramCheck.RefusesAnotherDllsImport imports $<TARGET_FILE:fixture_needs_foreign_dll>
    PASS_REGULAR_EXPRESSION "not[ \n]+Windows[ \n]+system[ \n]+DLLs:[ \n]+libfixture_foreign_dll\\.dll")
  # The check refuses a DLL where a program should be.
  qk_windows_module_check(ToolProgramCheck.RefusesADll program ${module}
    PASS_REGULAR_EXPRESSION "program: .* marked[ \n]+as[ \n]+a[ \n]+DLL;")
endif()
