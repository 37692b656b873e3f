# One interface target carries the warnings and Qt strictness every target of ours gets.
add_library(orv_options INTERFACE)
# The warnings of a strict Qt project: no C casts, no class with virtual functions deleted through a
# base without a virtual destructor, and no local that hides another local (-Wshadow=local is
# GCC's; Clang has no such level).
target_compile_options(orv_options INTERFACE -Wall -Wextra
  $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast -Wnon-virtual-dtor>
  $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>>:-Wshadow=local>)
# QT_NO_CONTEXTLESS_CONNECT (a connection to a lambda must name the object whose life bounds it)
# is enforced by Qt 6.7 and later; older Qt ignores it, and the code keeps the rule either way.
target_compile_definitions(orv_options INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_CONTEXTLESS_CONNECT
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

# The bind helper's place under the installation prefix, and the group whose members may run it:
# the programs, the package and its maintainer scripts name the same.
include(GNUInstallDirs)
set(ORV_BIND_HELPER_DIR ${CMAKE_INSTALL_LIBEXECDIR}/orvcfg)
set(ORV_BIND_GROUP "orvcfg" CACHE STRING "The group whose members may run the bind helper")
