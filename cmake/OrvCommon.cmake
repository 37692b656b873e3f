# One interface target carries the warnings and Qt strictness every target of ours gets.
add_library(orv_options INTERFACE)
target_compile_options(orv_options INTERFACE -Wall -Wextra)
target_compile_definitions(orv_options INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  ORV_VERSION="${PROJECT_VERSION}")

if(ORV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(ORV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ORV_FUZZ needs clang (CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# The test build treats warnings as errors so that none creeps in.
option(ORV_WERROR "Treat compiler warnings as errors" OFF)
if(ORV_WERROR)
  target_compile_options(orv_options INTERFACE -Werror)
endif()
