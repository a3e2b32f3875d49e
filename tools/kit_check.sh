#!/usr/bin/env bash
# The installed kit as a user meets it: installs quadsim and the kit into a temporary prefix,
# checks that nothing installed names the source or build tree, scaffolds an object and copies
# the JointRecorder example out of the tree, builds both with only that prefix, runs their tests,
# and runs each beside StanceDrill (isolated; the scaffold's also alone in process) twice, with
# byte-identical captures.
# Usage: tools/kit_check.sh BUILD_DIR
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/quadsim-kit-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build_dir" --prefix "$prefix" > /dev/null
if grep -rIl -e "$source_dir" -e "$build_dir" "$prefix"; then
  echo "kit check: the files above name the source or build tree" >&2
  exit 1
fi
# The test kit's header stands for the whole host: no other header of the host is installed.
headers=$(cd "$prefix/include" && find . -path ./quadsim -prune -o -type d -print | sort | tr '\n' ' ')
if [ "$headers" != ". ./comm ./platform ./rtsupport ./runtime ./shm " ] ||
  [ "$(ls "$prefix/include/quadsim")" != testkit.h ]; then
  echo "kit check: headers installed beyond the object layers' and the test kit's: $headers" >&2
  exit 1
fi
quadsim=$prefix/bin/quadsim
"$quadsim" --version

build() {  # DIR: configured and built with only the prefix, then its tests
  cmake -S "$1" -B "$1/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" > "$1/configure.log" ||
    { cat "$1/configure.log"; exit 1; }
  cmake --build "$1/build" > "$1/build.log" || { cat "$1/build.log"; exit 1; }
  ctest --test-dir "$1/build" --output-on-failure
}

twice() {  # NAME STATUS WORDS...: two runs, each ending with STATUS, one capture
  local name=$1 expected=$2 status
  shift 2
  for run in 1 2; do
    status=0
    "$quadsim" "$@" --out "$work/$name-$run" > /dev/null || status=$?
    if [ "$status" -ne "$expected" ]; then
      echo "kit check: $name ended with $status, not $expected" >&2
      exit 1
    fi
  done
  cmp "$work/$name-1/capture.jsonl" "$work/$name-2/capture.jsonl"
  echo "$name: two runs, one capture ($(wc -l < "$work/$name-1/capture.jsonl") lines)"
}

"$quadsim" new-object Probe "$work/Probe" > /dev/null
build "$work/Probe"
cp -r "$source_dir/examples/joint_recorder" "$work/JointRecorder"
rm -rf "$work/JointRecorder/build"
build "$work/JointRecorder"

twice probe 0 --isolate --objects "StanceDrill,$work/Probe/build/Probe.so" \
  --connect StanceDrill.Move.VCommandVectorData.S,Probe.Commands.VCommandVectorData.O
grep -q 'Probe::DoStop() : vectors 49' "$work/probe-1/log.txt"
# Alone, the scaffold's object starts and stops without a motion: exit status 3.
twice probe-alone 3 --objects "$work/Probe/build/Probe.so"
twice recorder 0 --isolate --objects "StanceDrill,$work/JointRecorder/build/JointRecorder.so" \
  --connect StanceDrill.Move.VCommandVectorData.S,JointRecorder.Commands.VCommandVectorData.O
echo "kit check: passed"
