# Shared by the libFuzzer projects (tests/fuzz folders, configured with clang
# by tavo_fuzz): ASan+UBSan flags and the platform stand-in, linked in
# statically and not instrumented for coverage, so each fuzzer steers by the
# code it tests. Expects TAVO_ROOT.
set(sanitize -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_compile_options(-g -O1 -ffp-contract=off -Wall -Wextra -Wno-unused-parameter ${sanitize})
add_link_options(${sanitize})

file(GLOB_RECURSE plat_sources CONFIGURE_DEPENDS ${TAVO_ROOT}/platform/src/*.cpp)
list(FILTER plat_sources EXCLUDE REGEX "/m32/")
add_library(fuzz_plat STATIC ${plat_sources})
target_include_directories(fuzz_plat PUBLIC ${TAVO_ROOT}/platform/include)
target_include_directories(fuzz_plat PRIVATE ${TAVO_ROOT}/platform/src)
target_compile_definitions(fuzz_plat PRIVATE TAVO_PLATFORM_BUILD)
# The GDI text area draws with FreeType; pictures are written with libpng.
find_package(Freetype REQUIRED)
find_package(PNG REQUIRED)
target_link_libraries(fuzz_plat PUBLIC dl pthread Freetype::Freetype PNG::PNG)
