# libFuzzer targets. libFuzzer needs clang, so each target is a small project
# of its own (a tests/fuzz folder) configured with clang++ whatever compiler
# builds the rest; ctest runs it for a bounded number of inputs through
# cmake/run_fuzz.cmake.
#
# tavo_fuzz(<name> SOURCE_DIR dir RUNS n MAX_LEN bytes SECONDS s
#           [SEEDS dir] [SEEDER program] [DEPENDS targets...] [NO_MODULES])
#   <name>: the fuzzer program the project builds; ctest runs "<name>_short".
#   SEEDS: a folder of seeds; SEEDER: a program of the project that writes
#   them afresh into the work folder's seeds. NO_MODULES: the fuzzer runs with
#   a module folder that holds no modules, so mutated input loads nothing.
find_program(TAVO_CLANGXX NAMES clang++ clang++-14)
function(tavo_fuzz name)
  cmake_parse_arguments(F "NO_MODULES" "SOURCE_DIR;RUNS;MAX_LEN;SECONDS;SEEDS;SEEDER" "DEPENDS" ${ARGN})
  # The partial builds (32-bit, ThreadSanitizer) run no fuzzers.
  if(TAVO_M32 OR TAVO_TSAN OR WIN32 OR NOT TAVO_HAVE_TESTS)
    return()
  endif()
  if(NOT TAVO_CLANGXX)
    message(STATUS "clang++ not found: ${name} is not built")
    return()
  endif()
  include(ExternalProject)
  set(dir ${CMAKE_BINARY_DIR}/fuzz-${name})
  set(products ${dir}/build/${name})
  set(seeder "")
  if(F_SEEDER)
    list(APPEND products ${dir}/build/${F_SEEDER})
    set(seeder ${dir}/build/${F_SEEDER})
  endif()
  ExternalProject_Add(${name}_build
    SOURCE_DIR ${F_SOURCE_DIR}
    BINARY_DIR ${dir}/build
    CMAKE_ARGS -DCMAKE_CXX_COMPILER=${TAVO_CLANGXX} -DCMAKE_BUILD_TYPE=Debug -DTAVO_ROOT=${PROJECT_SOURCE_DIR}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${products})
  if(F_DEPENDS)
    add_dependencies(${name}_build ${F_DEPENDS})
  endif()
  set(seeds ${F_SEEDS})
  if(F_SEEDER)
    set(seeds ${dir}/seeds)
  endif()
  add_test(NAME ${name}_short
           COMMAND ${CMAKE_COMMAND} -DNAME=${name} -DFUZZER=${dir}/build/${name} -DSEEDER=${seeder}
                   -DSEEDS=${seeds} -DWORK=${dir}/corpus -DARTIFACTS=${dir}/artifacts -DRUNS=${F_RUNS}
                   -DMAX_LEN=${F_MAX_LEN} -DSECONDS=${F_SECONDS} -DNO_MODULES=${F_NO_MODULES}
                   -P ${PROJECT_SOURCE_DIR}/cmake/run_fuzz.cmake)
  set_tests_properties(${name}_short PROPERTIES TIMEOUT 120)
endfunction()
