if(QK_SANITIZE)
  set(QK_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${QK_SANITIZE_FLAGS})
  add_link_options(${QK_SANITIZE_FLAGS})
endif()

# Undefined-behaviour checks that trap on the spot, with no runtime library:
# the one sanitizer mingw-w64 offers. Applied to the C code, which is the
# module's own.
option(QK_UBSAN_TRAP "Build the module's C code with trapping undefined-behaviour checks" OFF)
if(QK_UBSAN_TRAP)
  add_compile_options($<$<COMPILE_LANGUAGE:C>:-fsanitize=undefined>
                      $<$<COMPILE_LANGUAGE:C>:-fsanitize-undefined-trap-on-error>)
endif()
