#!/usr/bin/env bash
# The Windows builds and their checks, after the Linux tests: every deliverable
# cross-compiled with mingw-w64 against the SDK's headers (64-bit in
# build/win64, the 32-bit tavoddmif in build/win32), each DLL's exports as
# objdump lists them, and under Wine the sample job through tavozd.dll
# compared byte for byte with the Linux build's (default build/asan) and the
# settings libraries' values written and read back through their exports.
set -euo pipefail
cd "$(dirname "$0")/.."
linux=$(cd "${1:-build/asan}" && pwd)
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
for build in x86_64:win64 i686:win32; do
  arch=${build%%:*} dir=build/${build##*:}
  cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-$arch.cmake \
    -DCMAKE_BUILD_TYPE=Release -DTAVO_LINUX_BUILD="$linux" "${launcher[@]}"
  cmake --build "$dir"
  (cd "$dir" && ctest --output-on-failure -j"$(nproc)")
done
