# Warnings as errors on our own code.
function(qk_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /WX)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Werror)
  endif()
endfunction()

# The projection arithmetic must give the same bits on every compiler and
# platform: no fused multiply-add, no fast-math, no excess precision.
function(qk_exact_float target)
  if(NOT MSVC)
    target_compile_options(${target} PRIVATE
      -ffp-contract=off -fno-fast-math
      $<$<COMPILE_LANGUAGE:C>:-fexcess-precision=standard>
      $<$<STREQUAL:${CMAKE_SYSTEM_PROCESSOR},x86_64>:-mfpmath=sse>)
  else()
    target_compile_options(${target} PRIVATE /fp:precise)
  endif()
endfunction()
