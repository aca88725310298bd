# Shared build rules: every deliverable is a module (a shared library without the
# "lib" prefix, found by name through the platform loader) in one module folder.

set(TAVO_MODULE_DIR ${CMAKE_BINARY_DIR}/modules)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)

# Golden numbers from float maths must not drift between builds.
add_compile_options(-ffp-contract=off -fno-fast-math -Wall -Wextra -Wno-unused-parameter)

if(TAVO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# tavo_module(<name> SOURCES ... [LIBS ...] [DEF file])
# A deliverable or outside stand-in: loaded by name, exports only what it marks.
# DEF: the Windows build's module-definition file, which names the exports
# (and their ordinals) as the system sees them.
function(tavo_module name)
  cmake_parse_arguments(M "" "DEF" "SOURCES;LIBS" ${ARGN})
  if(WIN32 AND M_DEF)
    list(APPEND M_SOURCES ${M_DEF})
  endif()
  add_library(${name} MODULE ${M_SOURCES})
  if(WIN32)
    set(suffix ".dll")
  else()
    set(suffix ".so")
  endif()
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX "${suffix}"
    LIBRARY_OUTPUT_DIRECTORY ${TAVO_MODULE_DIR}
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${name} PRIVATE tavoplat ${M_LIBS})
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
endfunction()

# tavo_test(<name> SOURCES ... [LIBS ...] [DEPENDS modules...])
# A GoogleTest executable; the tests find modules through TAVO_MODULE_DIR.
function(tavo_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;DEPENDS" ${ARGN})
  if(NOT TAVO_HAVE_TESTS OR WIN32)
    # The tests run in the Linux build; the target stays so that the rules
    # that refer to it hold, and is never built.
    add_executable(${name} EXCLUDE_FROM_ALL ${T_SOURCES})
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE tavoplat ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE TAVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "TAVO_MODULE_DIR=${TAVO_MODULE_DIR};TAVO_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")
  # The whole program once more in one process, its tests shuffled (the
  # seed is printed), so that state one test leaves behind shows in another.
  # A folder of its own: it runs beside the single tests.
  set(whole_tmp ${CMAKE_BINARY_DIR}/test-tmp/${name}.shuffled)
  file(MAKE_DIRECTORY ${whole_tmp})
  add_test(NAME ${name}.shuffled COMMAND ${name} --gtest_shuffle)
  set_tests_properties(${name}.shuffled PROPERTIES
    LABELS shuffled
    ENVIRONMENT "TAVO_MODULE_DIR=${TAVO_MODULE_DIR};TAVO_TEST_TMP=${whole_tmp}")
endfunction()

# tavo_test_dirs(<root> <prefix> LIBS ... [DEPENDS ...])
# One test executable per "tests" folder below <root>, named <prefix>_<folder path>,
# built from every *_test.cpp in it. Lets each unit's tests live beside it
# without anyone editing a shared list.
function(tavo_test_dirs root prefix)
  cmake_parse_arguments(T "" "" "LIBS;DEPENDS" ${ARGN})
  # A partial build (TAVO_TEST_ONLY) registers only the tests it names.
  if(DEFINED TAVO_TEST_ONLY AND NOT prefix MATCHES "${TAVO_TEST_ONLY}")
    return()
  endif()
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${root}/*_test.cpp)
  set(dirs "")
  foreach(t ${tests})
    get_filename_component(d ${t} DIRECTORY)
    list(APPEND dirs ${d})
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  foreach(d ${dirs})
    file(GLOB srcs CONFIGURE_DEPENDS ${d}/*_test.cpp ${d}/*_fixture.cpp)
    file(RELATIVE_PATH rel ${root} ${d})
    string(REGEX REPLACE "(^|/)tests$" "" rel "${rel}")
    string(REPLACE "/" "_" rel "${rel}")
    if(rel STREQUAL "")
      set(name ${prefix}_tests)
    else()
      set(name ${prefix}_${rel}_tests)
    endif()
    tavo_test(${name} SOURCES ${srcs} LIBS ${T_LIBS} DEPENDS ${T_DEPENDS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  endforeach()
endfunction()

# tavo_sources(<var> <root>): every .cpp below <root> that is not a test.
function(tavo_sources var root)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${root}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/tests/")
  set(${var} ${srcs} PARENT_SCOPE)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/TavoFuzz.cmake)

# tavo_module_resources(<target> <script.rc> [DEPENDS headers...])
# Compiles a resource script with windres to a standard .res file and links
# its bytes into the target as the resource section that the platform's
# resource calls read (exported "tavo_resource_section" / "tavo_resource_size").
# The same script serves the Windows build, whose linker takes the .res.
find_program(TAVO_WINDRES NAMES x86_64-w64-mingw32-windres windres)
find_program(TAVO_CPP NAMES cpp)
function(tavo_module_resources target rc)
  cmake_parse_arguments(R "" "" "DEPENDS" ${ARGN})
  if(NOT TAVO_WINDRES OR NOT TAVO_CPP)
    message(FATAL_ERROR "windres (package binutils-mingw-w64) and cpp are needed for the resources of ${target}")
  endif()
  get_filename_component(script ${rc} ABSOLUTE)
  get_filename_component(scriptdir ${script} DIRECTORY)
  if(WIN32)
    # Windows reads a module's resources from its resource section: the
    # script goes to the linker as a COFF object.
    set(obj ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.o)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CMAKE_RC_COMPILER} --preprocessor=${TAVO_CPP} --preprocessor-arg=-xc --preprocessor-arg=-DRC_INVOKED
              -I ${scriptdir} -I ${PROJECT_SOURCE_DIR}/platform/include -J rc -O coff -i ${script} -o ${obj}
      DEPENDS ${script} ${R_DEPENDS}
      COMMENT "Compiling resources of ${target}")
    set_source_files_properties(${obj} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
    target_sources(${target} PRIVATE ${obj})
    return()
  endif()
  set(res ${CMAKE_CURRENT_BINARY_DIR}/${target}.res)
  set(src ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
  add_custom_command(OUTPUT ${res}
    COMMAND ${TAVO_WINDRES} --preprocessor=${TAVO_CPP} --preprocessor-arg=-xc --preprocessor-arg=-DRC_INVOKED
            -I ${scriptdir} -I ${PROJECT_SOURCE_DIR}/platform/include -J rc -O res -i ${script} -o ${res}
    DEPENDS ${script} ${R_DEPENDS}
    COMMENT "Compiling resources of ${target}")
  add_custom_command(OUTPUT ${src}
    COMMAND ${CMAKE_COMMAND} -DIN=${res} -DOUT=${src} -P ${PROJECT_SOURCE_DIR}/cmake/TavoResEmbed.cmake
    DEPENDS ${res} ${PROJECT_SOURCE_DIR}/cmake/TavoResEmbed.cmake)
  target_sources(${target} PRIVATE ${src})
endfunction()
