if(QK_SANITIZE)
  set(QK_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${QK_SANITIZE_FLAGS})
  add_link_options(${QK_SANITIZE_FLAGS})
endif()

if(QK_FUZZ)
  if(NOT CMAKE_C_COMPILER_ID STREQUAL "Clang" OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QK_FUZZ needs clang for C and C++ (the fuzz preset sets it)")
  endif()
  if(NOT QK_SANITIZE)
    message(FATAL_ERROR "QK_FUZZ needs QK_SANITIZE: a fuzz run without the sanitizers finds little")
  endif()
  # Coverage feedback from everything, the module file included; only the
  # fuzz targets themselves link libFuzzer's driver.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
