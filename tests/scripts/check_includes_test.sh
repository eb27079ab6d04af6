#!/usr/bin/env bash
# The include-order check itself: it must name a file whose block is out of order, leave
# the own header and <windows.h> at the head of their blocks, keep the blocks apart, and
# with --fix put the file in order.
set -uo pipefail
check=$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-includes
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/src/install "$tree"/tools "$tree"/tests "$tree"/fuzz

printf '%s\n' '#include "install/file_writer.h"' '' '#include <windows.h>' '#include <ntsecapi.h>' '' \
  '#include <vector>' '#include <string>' '' '#include "platform/file_system.h"' '#include "base/paths.h"' \
  '' 'int x;' >"$tree/src/install/file_writer_win32.cpp"
printf '%s\n' '#include <windows.h>' '' '#include "install/running_window.h"' '#include "base/text.h"' \
  >"$tree/src/install/running_window.cpp"
if "$check" "$tree" >"$tree/out"; then echo "a file out of order passed"; exit 1; fi
grep -q "^src/install/file_writer_win32.cpp: includes out of order" "$tree/out" || { cat "$tree/out"; exit 1; }
if grep -q "running_window.cpp" "$tree/out"; then echo "the own header after <windows.h> was refused"; exit 1; fi

"$check" --fix "$tree" >/dev/null
want=$(printf '%s\n' '#include "install/file_writer.h"' '' '#include <windows.h>' '#include <ntsecapi.h>' '' \
  '#include <string>' '#include <vector>' '' '#include "base/paths.h"' '#include "platform/file_system.h"' \
  '' 'int x;')
[ "$(cat "$tree/src/install/file_writer_win32.cpp")" = "$want" ] || {
  echo "--fix gave:"; cat "$tree/src/install/file_writer_win32.cpp"; exit 1; }
"$check" "$tree" >"$tree/out" || { echo "the fixed tree was refused:"; cat "$tree/out"; exit 1; }
