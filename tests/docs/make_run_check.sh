#!/bin/sh
# `make run` builds only the simulator and runs no package's install script: what make would do
# from scratch (-n -B: printed, not done), read line by line.
set -eu
source_dir=$1
build_dir=$2
plan=$(make -s -n -B -C "$source_dir" run BUILD_DIR="$build_dir")
builds=$(printf '%s\n' "$plan" | grep -e 'cmake --build' || true)
installs=$(printf '%s\n' "$plan" | grep -e 'npm ci' || true)
[ -n "$builds" ] || { echo "make run builds nothing:"; printf '%s\n' "$plan"; exit 1; }
if printf '%s\n' "$builds" | grep -v -e '--target quadsim$'; then
  echo "make run builds more than the simulator"
  exit 1
fi
if printf '%s\n' "$installs" | grep -v -e '--ignore-scripts'; then
  echo "make run lets a package run its install script"
  exit 1
fi
