#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test,
# each on its own and every test program once more whole, its tests shuffled
# (ctest label "shuffled"; the seed is in the program's output).
set -euo pipefail
cd "$(dirname "$0")/.."
# The Windows cross toolchain and Wine are for the Windows check at the end.
bash tools/ensure-packages.sh g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64 \
  mingw-w64-x86-64-dev mingw-w64-i686-dev wine wine64
# Optimised a little: whole A4 pages at 600 dpi run in the tests; asserts stay on.
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DTAVO_SANITIZE=ON -DTAVO_BENCH=OFF
cmake --build build/asan
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build/asan && ctest --output-on-failure -j"$(nproc)")
# The device-data library's 32-bit build (tavoddmif) and its tests.
cmake -S . -B build/m32 -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DTAVO_SANITIZE=ON -DTAVO_M32=ON
cmake --build build/m32
(cd build/m32 && ctest --output-on-failure -j"$(nproc)")
# The language monitor, the discovery library and the driver libraries with
# their tests under ThreadSanitizer.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DTAVO_TSAN=ON
cmake --build build/tsan
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
(cd build/tsan && ctest --output-on-failure -j"$(nproc)")
# The Windows builds: DLLs, their exports, and the Wine runs against build/asan.
bash tools/windows-check.sh build/asan
