# Toolchain of the torvel program against musl, the small static C library
# (doc/benchmarks.md, "Why musl"), for a build directory of its own:
#
#   cmake -S . -B build-musl --toolchain cmake/musl.cmake && cmake --build build-musl
#
# Such a build makes the program and the benchmark's musl floors only (the
# tools need a C++ library, which musl's build lacks); a glibc build of the
# tree takes its program with -DTORVEL_MUSL_BUILD=build-musl and tests, serves
# and ships that one. ./run-tests, ./run-dialogue and ./run-bench do both.
#
# C is musl-gcc. C++ is g++ on musl's C headers and the compiler's own C++
# headers (only the <cstdint>-style wrappers and templates that need no C++
# runtime library), without exceptions, RTTI or unwind tables, and is linked
# by musl-gcc without libstdc++, unused sections dropped.
set(CMAKE_SYSTEM_NAME Linux)
# What the tree's CMakeLists.txt asks: the C library this build links against.
set(TORVEL_LIBC musl)

find_program(TORVEL_MUSL_GCC NAMES musl-gcc x86_64-linux-musl-gcc)
if(NOT TORVEL_MUSL_GCC)
  message(FATAL_ERROR "cmake/musl.cmake builds with musl-gcc, which is missing: install Debian's "
                      "musl-tools (scripts/ensure-tools musl-tools)")
endif()
find_program(TORVEL_HOST_CXX NAMES g++ REQUIRED)
set(CMAKE_C_COMPILER ${TORVEL_MUSL_GCC})
set(CMAKE_CXX_COMPILER ${TORVEL_HOST_CXX})

set(TORVEL_MUSL_INCLUDE /usr/include/x86_64-linux-musl)
if(NOT EXISTS ${TORVEL_MUSL_INCLUDE}/stdio.h)
  message(FATAL_ERROR "musl's headers are not in ${TORVEL_MUSL_INCLUDE} (install musl-tools)")
endif()

# g++ compiles against an empty system root, where the host C library's
# header directories are not, while it keeps its own C++ and compiler header
# directories; musl's C headers come after those, where the C++ wrappers'
# #include_next finds them. (The link has no such root: musl-gcc links.)
set(CMAKE_SYSROOT_COMPILE ${CMAKE_BINARY_DIR}/CMakeFiles/torvel-no-host-headers)
file(MAKE_DIRECTORY ${CMAKE_SYSROOT_COMPILE})

# libstdc++'s configuration header asks for the glibc version; musl has none.
set(CMAKE_CXX_FLAGS_INIT
    "-idirafter ${TORVEL_MUSL_INCLUDE} \"-D__GLIBC_PREREQ(major,minor)=0\" \
-fno-exceptions -fno-rtti -fno-threadsafe-statics \
-ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables")
# musl-gcc links: musl's start files and libc.a, libgcc, and no C++ library.
set(CMAKE_CXX_LINK_EXECUTABLE
    "<CMAKE_C_COMPILER> <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> -Wl,--gc-sections <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
# musl is linked statically here, every program of the build.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
