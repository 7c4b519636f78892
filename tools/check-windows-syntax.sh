#!/usr/bin/env bash
# Compiles one Windows-facing source against mingw-w64's Windows headers, syntax only, so that
# what compiles here against compat/'s stand-ins also compiles for Windows. Arguments: the
# source, then the compiler flags (include directories and definitions). On failure prints the
# file and its first error, then the compiler's full output.
set -euo pipefail
cd "$(dirname "$0")/.."

compiler=x86_64-w64-mingw32-g++-posix
if ! command -v "$compiler" >/dev/null; then
  echo "check-windows-syntax: $compiler is missing; tools/setup.sh installs it" >&2
  exit 1
fi

source=$1
shift
# mingw-w64 has no driver-framework headers: for those alone our stand-ins are used.
frameworks=()
for include in compat/*/include; do
  [[ $include == compat/win32/include ]] || frameworks+=(-idirafter "$include")
done

# A source's own tree is on the path; the driver and the tray also reach the server's (for
# channel/, base/ and windows/).
roots=(-I"${source%%/*}")
[[ ${source%%/*} == driver || ${source%%/*} == tray ]] && roots+=(-Iserver)

if output=$("$compiler" -std=c++20 -fsyntax-only "${roots[@]}" "$@" "${frameworks[@]}" "$source" 2>&1); then
  echo "check-windows-syntax: $source compiles against the Windows headers"
  exit 0
fi
first=$(grep -m1 -E '(fatal )?error:' <<<"$output" || echo "(no error line)")
echo "check-windows-syntax: $source: $first" >&2
echo "$output" >&2
exit 1
