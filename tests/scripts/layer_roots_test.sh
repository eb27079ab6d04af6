#!/usr/bin/env bash
# The include roots of the layers' libraries against scripts/check-layers: a file of
# each layer includes a header of every other layer; where check-layers forbids the
# include, the compile with that layer's include directories must fail for want of the
# header, and where it allows it, the compile must succeed.
#   layer_roots_test.sh COMPILER FOLDER=DIR:DIR... ...
# FOLDER is src/<layer> or tools/updpack; the DIRs are its library's include directories.
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
compiler=$1
shift

# One small header of each layer that compiles natively.
headers=(base/available_memory.h platform/sha256.h package/scramble.h install/running_product.h ui/busy.h app/command_line.h)

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/src/{base,platform,package,install,ui,app} "$tree"/tools/updpack
declare -A roots
for arg in "$@"; do
  folder=${arg%%=*}
  roots[$folder]=${arg#*=}
  for header in "${headers[@]}"; do
    layer=${header%%/*}
    [ "$layer" = "${folder##*/}" ] && continue
    printf '#include "%s"\n' "$header" >"$tree/$folder/planted_$layer.cpp"
  done
done
"$top/scripts/check-layers" "$tree" >"$tree/verdict"

fail=0
checked=0
for folder in "${!roots[@]}"; do
  flags=()
  IFS=: read -ra dirs <<<"${roots[$folder]}"
  for dir in "${dirs[@]}"; do flags+=("-I$dir"); done
  for planted in "$tree/$folder"/planted_*.cpp; do
    header=$(sed -E 's/#include "(.*)"/\1/' "$planted")
    # Compiled from the layer's own folder through standard input, so that the search of
    # a quoted include in the including file's folder is that of a real file there.
    (cd "$top/$folder" && "$compiler" -std=c++20 -fsyntax-only -x c++ "${flags[@]}" - <"$planted") >"$tree/out" 2>&1
    compiled=$?
    checked=$((checked + 1))
    if grep -qF "$folder/${planted##*/}:1:" "$tree/verdict"; then
      if [ $compiled -eq 0 ]; then
        echo "$folder: includes $header, which check-layers forbids, and it compiles"
        fail=1
      elif ! grep -qF "$header: No such file or directory" "$tree/out"; then
        echo "$folder: the include of $header failed, but not for want of the header:"
        cat "$tree/out"
        fail=1
      fi
    elif [ $compiled -ne 0 ]; then
      echo "$folder: includes $header, which check-layers allows, and it does not compile:"
      cat "$tree/out"
      fail=1
    fi
  done
done

# The case that started it all: install must not reach the windows.
grep -qF 'src/install/planted_ui.cpp:1: install must not include ui/' "$tree/verdict" ||
  { echo "check-layers did not name install's include of ui/:"; cat "$tree/verdict"; fail=1; }
[ $fail -eq 0 ] && echo "layer roots: $checked planted includes, each as check-layers rules"
exit $fail
