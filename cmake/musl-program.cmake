# The torvel program linked statically against musl: a build of this same
# tree with cmake/musl.cmake as its toolchain, in which only the program is
# built (TORVEL_PROGRAM_ONLY), so it compiles exactly the modules the program
# links. The result is copied to bin/torvel, where every command and test
# expects the program; the target keeps the program's name, torvel.
include(ExternalProject)

find_program(TORVEL_MUSL_GCC NAMES musl-gcc x86_64-linux-musl-gcc)
if(NOT TORVEL_MUSL_GCC)
  message(FATAL_ERROR "torvel is linked against musl, and musl-gcc is missing: install it "
                      "with scripts/ensure-tools musl-tools, or configure with -DTORVEL_LIBC=glibc")
endif()

if(CMAKE_GENERATOR MATCHES "Makefiles")
  set(torvel_musl_build $(MAKE) torvel)  # shares the jobs of the calling make
else()
  set(torvel_musl_build ${CMAKE_COMMAND} --build . --target torvel)
endif()

ExternalProject_Add(torvel
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/musl
  PREFIX ${CMAKE_BINARY_DIR}/musl-steps
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/musl.cmake
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DCMAKE_CXX_STANDARD=${CMAKE_CXX_STANDARD}
    -DTORVEL_PROGRAM_ONLY=ON
    -DTORVEL_TESTS=OFF
  BUILD_COMMAND ${torvel_musl_build}
  BUILD_ALWAYS ON  # the sub-build itself knows what is out of date
  INSTALL_COMMAND ${CMAKE_COMMAND} -E copy_if_different
    <BINARY_DIR>/bin/torvel ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/torvel
  BUILD_BYPRODUCTS ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/torvel
  STEP_TARGETS build)
