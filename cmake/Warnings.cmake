# Warnings on our own code. They are errors in the presets and in CI; a plain
# configure leaves them warnings, so a user's compiler with a new warning (or
# a false positive) still builds the module.
option(QK_WARNINGS_AS_ERRORS "Treat warnings in the project's own code as errors" OFF)

function(qk_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${QK_WARNINGS_AS_ERRORS}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
                           $<$<BOOL:${QK_WARNINGS_AS_ERRORS}>:-Werror>)
  endif()
endfunction()

# The projection arithmetic must give the same bits on every compiler and
# platform: no fused multiply-add, no fast-math, no excess precision.
function(qk_exact_float target)
  if(NOT MSVC)
    target_compile_options(${target} PRIVATE
      -ffp-contract=off -fno-fast-math
      # Only GCC's C front end takes the flag; clang on SSE has no excess precision.
      $<$<COMPILE_LANG_AND_ID:C,GNU>:-fexcess-precision=standard>
      $<$<STREQUAL:${CMAKE_SYSTEM_PROCESSOR},x86_64>:-mfpmath=sse>)
  else()
    target_compile_options(${target} PRIVATE /fp:precise)
  endif()
endfunction()
