# shellcheck shell=bash
# Pieces the scripts share; sourced, not run:
#   . scripts/lib.sh          (from the repository's root)

# build_preset [-B DIR] [-DNAME=VALUE ...] PRESET [TARGET ...]
# Configures the CMake preset and builds it: all of it, or the targets named. -B and -D
# go to the configure step (the build then runs in DIR instead of the preset's folder).
# The configure output shows only when it fails; of the build, what is not a progress
# line (warnings, errors). UPD_JOBS sets the parallel jobs (default: the cores).
build_preset() {
  local configure=() dir=""
  while [ $# -gt 0 ]; do
    case $1 in
      -B) dir=$2; configure+=(-B "$2"); shift 2 ;;
      -D*) configure+=("$1"); shift ;;
      *) break ;;
    esac
  done
  local preset=${1:?build_preset: no preset}
  shift
  local where=(--preset "$preset") targets=() log
  [ -n "$dir" ] && where=("$dir")
  # A build folder keeps the compiler it was first configured with, whatever the
  # toolchain file says later: one configured before the toolchain file last changed is
  # configured afresh.
  local cache=${dir:-build/$preset}/CMakeCache.txt
  [ -f "$cache" ] && [ cmake/mingw-w64.cmake -nt "$cache" ] && configure+=(--fresh)
  [ $# -gt 0 ] && targets=(--target "$@")
  log=$(mktemp)
  if ! cmake --preset "$preset" "${configure[@]}" >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "build_preset: configuring $preset failed" >&2
    return 1
  fi
  local status=0
  cmake --build "${where[@]}" -j "${UPD_JOBS:-$(nproc)}" "${targets[@]}" >"$log" 2>&1 || status=$?
  grep -vE '^(\[[0-9]+/[0-9]+\] |ninja: no work to do)' "$log" || true
  rm -f "$log"
  [ "$status" -eq 0 ] || echo "build_preset: building $preset failed" >&2
  return "$status"
}

# bmp_to_png FOLDER
# The tests and the demo save screenshots as BMP; each becomes a PNG of the same name.
bmp_to_png() {
  local bmp
  for bmp in "$1"/*.bmp; do
    [ -e "$bmp" ] || continue  # none: the glob stays as written
    if convert "$bmp" "${bmp%.bmp}.png"; then
      rm -f "$bmp"
    else
      echo "bmp_to_png: cannot convert $bmp" >&2
    fi
  done
}

# wine_path PATH
# A Unix path as Wine's programs see it: drive Z: is "/" (a relative path is made absolute).
wine_path() {
  local path
  path=Z:$(realpath -m "$1")
  printf '%s\n' "${path//\//\\}"
}
