# Toolchain of the torvel program against musl, the small static C library:
# C++ compiled with g++ on musl's C headers and the compiler's own C++ headers
# (only the <cstdint>-style wrappers and templates that need no C++ runtime
# library), linked by musl-gcc without libstdc++, exceptions or unwind tables.
# The top-level build drives a build of the program with this file when
# TORVEL_LIBC is musl; see cmake/musl-program.cmake.
set(CMAKE_SYSTEM_NAME Linux)

find_program(TORVEL_MUSL_GCC NAMES musl-gcc x86_64-linux-musl-gcc REQUIRED)
find_program(TORVEL_HOST_CXX NAMES g++ REQUIRED)
set(CMAKE_C_COMPILER ${TORVEL_MUSL_GCC})
set(CMAKE_CXX_COMPILER ${TORVEL_HOST_CXX})

# g++'s C++ header directories, in g++'s order, without the host C library's
# directories that would shadow musl's.
execute_process(
  COMMAND ${TORVEL_HOST_CXX} -E -x c++ -v /dev/null
  OUTPUT_QUIET ERROR_VARIABLE search RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${TORVEL_HOST_CXX} did not show its header search list")
endif()
string(REGEX REPLACE ".*#include <...> search starts here:\n(.*)End of search list.*" "\\1"
       search "${search}")
string(REGEX REPLACE "[ \t]*\n[ \t]*" ";" search "${search}")
execute_process(
  COMMAND ${TORVEL_HOST_CXX} -print-file-name=include
  OUTPUT_VARIABLE compiler_include OUTPUT_STRIP_TRAILING_WHITESPACE)
set(cxx_include_flags "")
foreach(dir IN LISTS search)
  string(STRIP "${dir}" dir)
  if(dir MATCHES "/c\\+\\+/")
    string(APPEND cxx_include_flags " -isystem ${dir}")
  endif()
endforeach()
if(cxx_include_flags STREQUAL "")
  message(FATAL_ERROR "No C++ header directory in ${TORVEL_HOST_CXX}'s search list")
endif()

set(TORVEL_MUSL_INCLUDE /usr/include/x86_64-linux-musl)
if(NOT EXISTS ${TORVEL_MUSL_INCLUDE}/stdio.h)
  message(FATAL_ERROR "musl's headers are not in ${TORVEL_MUSL_INCLUDE} (install musl-tools)")
endif()

# libstdc++'s configuration header asks for the glibc version; musl has none.
set(CMAKE_CXX_FLAGS_INIT
    "-nostdinc${cxx_include_flags} -isystem ${TORVEL_MUSL_INCLUDE} -isystem ${compiler_include} \
\"-D__GLIBC_PREREQ(major,minor)=0\" -fno-exceptions -fno-rtti -fno-threadsafe-statics")
set(CMAKE_C_FLAGS_INIT "")
foreach(lang C CXX)
  string(APPEND CMAKE_${lang}_FLAGS_INIT
         " -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables")
endforeach()
# musl-gcc links: musl's start files and libc.a, libgcc, and no C++ library.
set(CMAKE_CXX_LINK_EXECUTABLE
    "<CMAKE_C_COMPILER> <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--gc-sections")
