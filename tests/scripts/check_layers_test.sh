#!/usr/bin/env bash
# The layering check itself: it must name a forbidden include and a Windows header in
# portable code, and pass a tree that keeps the rules.
set -uo pipefail
check=$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-layers
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/src/{base,package,platform,install,ui,app} "$tree"/tools/updpack

printf '#include "base/text.h"\n#include "package/format.h"\n' >"$tree/src/package/reader.cpp"
printf '#include "platform/window.h"\n#include "install/installation.h"\n' >"$tree/src/ui/main_form.cpp"
printf '#include <windows.h>\n' >"$tree/src/base/file_stream_win32.cpp"
"$check" "$tree" >"$tree/out" || { echo "a clean tree was refused:"; cat "$tree/out"; exit 1; }

printf '#include "base/text.h"\n#include "platform/window.h"\n' >"$tree/src/package/writer.cpp"
printf '#include <windows.h>\n' >"$tree/tools/updpack/build.cpp"
printf '#include "ui/busy.h"\n#include "app/startup.h"\n' >"$tree/src/ui/message_box.cpp"
if "$check" "$tree" >"$tree/out"; then echo "violations passed"; exit 1; fi
fail=0
for want in "src/package/writer.cpp:2: package must not include platform/" \
            "src/ui/message_box.cpp:2: ui must not include app/" \
            "tools/updpack/build.cpp:1: portable code must not include a Windows header"; do
  grep -qF "$want" "$tree/out" || { echo "missing: $want"; fail=1; }
done
[ $fail -eq 0 ] || cat "$tree/out"
exit $fail
