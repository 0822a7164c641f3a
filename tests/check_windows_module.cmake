# Checks the shape of a Windows module file as the cross objdump reads it:
#   cmake -DOBJDUMP=... -DFILE=... -DCHECK=<machine|name|exports|imports> -P check_windows_module.cmake
#   machine: a PE32+ DLL for x86-64
#   program: a PE32+ console program for x86-64 (viewport-uv.exe)
#   name:    the export directory records the file name qelvo_Korsalind_64.p
#   exports: the export table holds exactly one entry, _mod_descrip
#   imports: every imported DLL is a Windows system DLL (DLL or program)
foreach(var OBJDUMP FILE CHECK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()

execute_process(COMMAND ${OBJDUMP} -p ${FILE}
  OUTPUT_VARIABLE dump ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${FILE} failed: ${errors}")
endif()

# The lines of one section of the dump, from the line matching `start` to the
# next blank line.
function(dump_section start out)
  string(REGEX MATCH "${start}[^\n]*\n([^\n]+\n)*" section "${dump}")
  set(${out} "${section}" PARENT_SCOPE)
endfunction()

if(CHECK STREQUAL "machine" OR CHECK STREQUAL "program")
  set(wrong "")
  if(NOT dump MATCHES "file format pei-x86-64")
    string(APPEND wrong " not an x86-64 PE file;")
  endif()
  if(NOT dump MATCHES "Magic[ \t]+020b[ \t]+\\(PE32\\+\\)")
    string(APPEND wrong " no PE32+ optional header;")
  endif()
  dump_section("Characteristics 0x" characteristics)
  if(CHECK STREQUAL "machine" AND NOT characteristics MATCHES "\n[ \t]+DLL\n")
    string(APPEND wrong " not marked as a DLL;")
  endif()
  if(CHECK STREQUAL "program")
    if(characteristics MATCHES "\n[ \t]+DLL\n")
      string(APPEND wrong " marked as a DLL;")
    endif()
    # Subsystem 3: a console program, so its messages reach the command prompt.
    if(NOT dump MATCHES "\nSubsystem[ \t]+00000003")
      string(APPEND wrong " not a console program;")
    endif()
  endif()
  if(wrong)
    message(FATAL_ERROR "${CHECK}: ${FILE}:${wrong}")
  endif()

elseif(CHECK STREQUAL "name")
  string(REGEX MATCH "\nName[ \t]+[0-9a-fA-F]+ ([^\n]*)\n" found "${dump}")
  if(NOT CMAKE_MATCH_1 STREQUAL "qelvo_Korsalind_64.p")
    message(FATAL_ERROR "name: the export directory of ${FILE} names \"${CMAKE_MATCH_1}\", not \"qelvo_Korsalind_64.p\"")
  endif()

elseif(CHECK STREQUAL "exports")
  string(REGEX MATCH "Export Address Table[ \t]+([0-9a-fA-F]+)\n" found "${dump}")
  set(addresses "${CMAKE_MATCH_1}")
  dump_section("\\[Ordinal/Name Pointer\\] Table" table)
  string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" entries "${table}")
  list(TRANSFORM entries REPLACE "^\\[ *[0-9]+\\] " "")
  if(NOT addresses STREQUAL "00000001" OR NOT entries STREQUAL "_mod_descrip")
    # The file's name last: CMake wraps long messages at blanks.
    message(FATAL_ERROR "exports-more-than-_mod_descrip: ${addresses} address(es), "
                        "names: ${entries}; in ${FILE}")
  endif()

elseif(CHECK STREQUAL "imports")
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
  list(TRANSFORM imports REPLACE "^DLL Name: " "")
  # What every Windows has; never a mingw runtime (libgcc, libstdc++,
  # libwinpthread), which a plain machine lacks.
  set(system_dll "^(kernel32|msvcrt|ucrtbase|ntdll|user32|advapi32|api-ms-win-[a-z0-9-]+)\\.dll$")
  set(foreign "")
  foreach(dll IN LISTS imports)
    string(TOLOWER "${dll}" lower)
    if(NOT lower MATCHES "${system_dll}")
      list(APPEND foreign "${dll}")
    endif()
  endforeach()
  if(NOT imports OR foreign)
    message(FATAL_ERROR "imports: ${FILE} imports ${imports}; not Windows system DLLs: ${foreign}")
  endif()
  message(STATUS "imports: ${imports}")

else()
  message(FATAL_ERROR "unknown CHECK ${CHECK}")
endif()
