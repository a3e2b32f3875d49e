#!/usr/bin/env bash
# Follows docs/writing-an-object.md literally: every shell block marked `<!-- guide-check -->`,
# in order, in one shell started at the repository's root, with a fresh temporary HOME so that
# the guide's $HOME/... paths are the check's own.
set -euo pipefail
cd "$(dirname "$0")/.."
home=$(mktemp -d "${TMPDIR:-/tmp}/quadsim-guide-XXXXXX")
trap 'rm -rf "$home"' EXIT
script=$home/guide.sh
awk '/^<!-- guide-check -->$/ { marked = 1; next }
     marked && /^```sh$/ { inside = 1; next }
     inside && /^```$/ { inside = 0; marked = 0; next }
     inside { print }' docs/writing-an-object.md > "$script"
if [ ! -s "$script" ]; then
  echo "guide check: no marked shell block in docs/writing-an-object.md" >&2
  exit 1
fi
HOME=$home bash -euo pipefail -x "$script"
echo "guide check: every marked command of the guide ran"
