#!/usr/bin/env bash
# The kit for the target: the cross build (BUILD_DIR, configured with TOOLCHAIN) installed into a
# temporary prefix, an object scaffolded and built against it with the same toolchain, and its
# test run under the emulator (the kit boots the target's host inside the test). The target's
# quadsim, which scaffolds the object, runs through a script that starts it under the emulator.
# Usage: tools/target_kit_check.sh BUILD_DIR TOOLCHAIN
set -euo pipefail
build_dir=$(cd "$1" && pwd)
toolchain=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
work=$(mktemp -d "${TMPDIR:-/tmp}/quadsim-target-kit-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
# The emulator as the toolchain file names it.
echo "include($toolchain)
message(\"\${CMAKE_CROSSCOMPILING_EMULATOR}\")" > "$work/emulator.cmake"
emulator=$(cmake -P "$work/emulator.cmake" 2>&1 | tr ';' ' ')
[ -n "$emulator" ] || { echo "target kit check: $toolchain names no emulator" >&2; exit 1; }

cmake --install "$build_dir" --prefix "$prefix" > /dev/null
cat > "$work/quadsim" <<SCRIPT
#!/bin/sh
exec $emulator "$prefix/bin/quadsim" "\$@"
SCRIPT
chmod +x "$work/quadsim"
"$work/quadsim" --version

# GoogleTest for the target, as the cross build makes it, from Debian's sources.
cmake -S /usr/src/googletest -B "$work/googletest" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$work/googletest-prefix" > /dev/null
cmake --build "$work/googletest" > /dev/null
cmake --install "$work/googletest" > /dev/null

"$work/quadsim" new-object Probe "$work/Probe" > /dev/null
cmake -S "$work/Probe" -B "$work/Probe/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DQuadsimObject_DIR="$prefix/lib/cmake/QuadsimObject" \
  -DGTest_DIR="$work/googletest-prefix/lib/cmake/GTest" > /dev/null
cmake --build "$work/Probe/build" > /dev/null
ctest --test-dir "$work/Probe/build" --output-on-failure
echo "target kit check: passed"
