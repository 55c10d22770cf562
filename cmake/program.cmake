# The torvel program, and which torvel a build tests, serves in its sample
# installation and ships.
#
# A host starts torvel once per typed line, so the program is static: it
# starts without the dynamic loader's work (the sanitizer build alone links
# it dynamically, as the sanitizers need). Every build has it as the ordinary
# target torvel, against the C library of the build's toolchain.
#
# The program a host should run is linked against musl, whose start-up costs
# less than glibc's (doc/benchmarks.md, "Why musl"). musl's toolchain has no C++ library
# for the tools and the tests, so the musl program is a build of its own, with
# the toolchain file cmake/musl.cmake, that makes the program only; a glibc
# build of the tree learns of it through the cache variable TORVEL_MUSL_BUILD,
# the musl build's directory:
#
#   cmake -S . -B build-musl --toolchain cmake/musl.cmake && cmake --build build-musl
#   cmake -S . -B build -DTORVEL_MUSL_BUILD=build-musl && cmake --build build
#
# The program a build tests and ships is the file bin/torvel (TORVEL_PROGRAM),
# which the target torvel-program makes: a copy of the musl build's
# bin/torvel, made again whenever the two differ, or else this build's own
# torvel. This build does not build the musl one: build it first (./run-tests,
# ./run-dialogue and ./run-bench do). With a musl build named, this build's
# own torvel goes to bin/glibc/torvel, to compare the two.
add_executable(torvel main.cc)
torvel_target(torvel)
target_link_libraries(torvel PRIVATE torvel_driver)
if(NOT TORVEL_SANITIZE)
  target_link_options(torvel PRIVATE -static)
  # The zeroed variables that a run writes only the start of, after the
  # others: one page of variables fewer on every run.
  set(torvel_zeroed_last ${PROJECT_SOURCE_DIR}/cmake/zeroed-last.ld)
  target_link_options(torvel PRIVATE "LINKER:-T,${torvel_zeroed_last}")
  set_property(TARGET torvel APPEND PROPERTY LINK_DEPENDS ${torvel_zeroed_last})
  if(TORVEL_LIBC STREQUAL musl)
    # The code every question runs in one 64 KiB window: one page fault.
    # The kernel maps a program file's pages around a fault in windows on
    # 64 KiB bounds, so the code begins on one: the ELF headers' page just
    # below it, not in the first window's first page.
    set(torvel_hot_text ${PROJECT_SOURCE_DIR}/cmake/hot-text.ld)
    target_link_options(torvel PRIVATE "LINKER:-T,${torvel_hot_text}" "LINKER:-Ttext-segment=0x3ff000")
    set_property(TARGET torvel APPEND PROPERTY LINK_DEPENDS ${torvel_hot_text})
  endif()
endif()

# What a musl build is: the glibc build that names it reads this back.
set(TORVEL_BUILD_LIBC ${TORVEL_LIBC} CACHE INTERNAL "The C library this build links against")
if(TORVEL_PROGRAM_ONLY)
  return()
endif()

set(TORVEL_MUSL_BUILD "" CACHE PATH
    "A build directory of this tree made with cmake/musl.cmake: this build tests and ships its torvel")
set(TORVEL_PROGRAM ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/torvel)
if(TORVEL_MUSL_BUILD)
  if(TORVEL_SANITIZE)
    message(FATAL_ERROR "The sanitizer build tests its own torvel: configure it without "
                        "TORVEL_MUSL_BUILD")
  endif()
  string(CONCAT musl_build_note "configure it with cmake -S ${PROJECT_SOURCE_DIR} "
         "-B ${TORVEL_MUSL_BUILD} --toolchain ${PROJECT_SOURCE_DIR}/cmake/musl.cmake")
  if(NOT EXISTS ${TORVEL_MUSL_BUILD}/CMakeCache.txt)
    message(FATAL_ERROR "TORVEL_MUSL_BUILD names ${TORVEL_MUSL_BUILD}, which is no build "
                        "directory: ${musl_build_note}")
  endif()
  load_cache(${TORVEL_MUSL_BUILD} READ_WITH_PREFIX musl_build_ TORVEL_BUILD_LIBC)
  if(NOT musl_build_TORVEL_BUILD_LIBC STREQUAL musl)
    message(FATAL_ERROR "TORVEL_MUSL_BUILD names ${TORVEL_MUSL_BUILD}, which is no musl build "
                        "of Torvel: ${musl_build_note}")
  endif()
  set_target_properties(torvel PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/glibc)
  # Compared on every build, so that bin/torvel is never another program's
  # newer file (this build's own, before the musl build was named).
  add_custom_target(torvel-program ALL
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TORVEL_MUSL_BUILD}/bin/torvel ${TORVEL_PROGRAM}
    BYPRODUCTS ${TORVEL_PROGRAM})
  message(STATUS "torvel: the musl build's, from ${TORVEL_MUSL_BUILD}")
else()
  add_custom_target(torvel-program)
  add_dependencies(torvel-program torvel)
  if(NOT TORVEL_SANITIZE)
    find_program(TORVEL_MUSL_GCC NAMES musl-gcc x86_64-linux-musl-gcc)
    if(TORVEL_MUSL_GCC)
      message(STATUS "torvel: linked against glibc; for the musl program, build it apart with "
                     "cmake/musl.cmake and name that build here with -DTORVEL_MUSL_BUILD=DIR")
    else()
      message(STATUS "torvel: linked against glibc, as musl-gcc is missing (Debian's musl-tools); "
                     "with it, cmake/musl.cmake builds the musl program")
    endif()
  endif()
endif()
