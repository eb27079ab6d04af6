#!/usr/bin/env bash
# The ANSI-call check itself: it must name each kind of ANSI call, and pass the wide forms,
# the comments that name an A function and the one file allowed to convert code pages.
set -uo pipefail
check=$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-wide
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/src/{base,platform,ui} "$tree"/tools/updpack

cat >"$tree/src/platform/window.cpp" <<'CODE'
    WNDCLASSEXW wc{};  // not WNDCLASSEXA: CreateWindowExA would read the caption as ANSI
    HWND hwnd = CreateWindowExW(0, name.c_str(), caption.c_str(), style, 0, 0, 1, 1, parent, nullptr, nullptr, this);
    static const F f = Find<F>(Shell32(), "SHBrowseForFolderW");
    WIN32_FILE_ATTRIBUTE_DATA data{};
    const UINT fallback = GetACP();
CODE
printf 'int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in, size, nullptr, 0);\n' \
  >"$tree/src/base/code_page_win32.cpp"
"$check" "$tree" >"$tree/out" || { echo "a clean tree was refused:"; cat "$tree/out"; exit 1; }

printf 'HWND w = FindWindowA(nullptr, title.c_str());\n' >"$tree/src/ui/running.cpp"
printf 'static const F f = Find<F>(Shell32(), "ShellExecuteExA");\n' >"$tree/src/platform/shell_api.cpp"
printf '    BROWSEINFOA info{};\n' >"$tree/src/ui/folder_browser.cpp"
printf 'HICON i = LoadIconW(module, MAKEINTRESOURCEA(1));\n' >"$tree/src/ui/icon.cpp"
printf 'WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w, n, out, size, nullptr, &lossy);\n' \
  >"$tree/tools/updpack/host_win32.cpp"
printf 'int n = MultiByteToWideChar(CP_UTF8, 0, in, size, nullptr, 0);\n' >"$tree/src/base/text_win32.cpp"
if "$check" "$tree" >"$tree/out"; then echo "ANSI calls passed"; exit 1; fi
fail=0
for want in "src/ui/running.cpp:1: an ANSI call" \
            "src/platform/shell_api.cpp:1: an ANSI call" \
            "src/ui/folder_browser.cpp:1: an ANSI call" \
            "src/ui/icon.cpp:1: an ANSI call" \
            "tools/updpack/host_win32.cpp:1: an ANSI call" \
            "src/base/text_win32.cpp:1: an ANSI call"; do
  grep -qF "$want" "$tree/out" || { echo "missing: $want"; fail=1; }
done
if grep -qF "src/platform/window.cpp" "$tree/out" || grep -qF "src/base/code_page_win32.cpp" "$tree/out"; then
  echo "a wide call was named"; fail=1
fi
[ $fail -eq 0 ] || cat "$tree/out"
exit $fail
