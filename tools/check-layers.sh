#!/usr/bin/env bash
# Fails when a server or tray source includes a folder its layer may not depend on. The server's
# layers, each on the ones before it: base; encoders and links (side by side); usb (over links);
# core; windows (on core and the layers below it, but not usb); program.
# Beside them, channel (the records the driver shares) depends on nothing; windows uses it. So
# does runtime (the Windows Runtime interfaces that the capture and compat/'s stand-ins share).
# The driver (driver/, a tree of its own) reaches only channel/ and base's WideString.h.
# The tray (tray/, a tree of its own) reaches, of the server's tree, base/ and windows/; of the
# platform layer it links only the helpers it shares (vonari_windows_common). Its own layers, each
# on the ones before it: common; skin, debugstore and diagnostics (side by side); popup (over
# diagnostics); app. Its pictures' build tool reaches none of them.
set -euo pipefail
cd "$(dirname "$0")/../server"

declare -A allowed=(
  [base]="base"
  [channel]="channel"
  [runtime]="runtime"
  [encoders]="base encoders"
  [links]="base links"
  [usb]="base links usb"
  [core]="base encoders links core"
  [windows]="base channel runtime encoders links core windows"
  [program]="base channel runtime encoders links usb core windows program"
)

declare -A tray_allowed=(
  [pictures]=""
  [common]="base windows common"
  [skin]="base windows common skin"
  [debugstore]="base windows common debugstore"
  [diagnostics]="base windows common diagnostics"
  [popup]="base windows common diagnostics popup"
  [app]="base windows common skin debugstore diagnostics popup app"
)

status=0

# Checks each folder of a tree (from the server's folder: "." or ../tray) against its table of
# layers; a folder with no sources needs no layer. Arguments: the tree, the name it is reported
# under, the name of its table.
check_tree() {
  local root=$1 tree=$2
  local -n layers=$3
  local folder file line include target
  for folder in "$root"/*/; do
    folder=$(basename "$folder")
    compgen -G "$root/$folder/*.h" >/dev/null || compgen -G "$root/$folder/*.cpp" >/dev/null ||
      continue
    if [[ -z ${layers[$folder]+set} ]]; then
      echo "check-layers: $tree/$folder belongs to no layer" >&2
      status=1
      continue
    fi
    while IFS=: read -r file line include; do
      # A bash match rather than a sed per line: the tree has thousands of includes.
      [[ $include =~ \"([^/\"]+)/ ]] && target=${BASH_REMATCH[1]}
      if [[ " ${layers[$folder]} " != *" $target "* ]]; then
        echo "check-layers: $tree/$file:$line includes $target/ against the layers" >&2
        status=1
      fi
    done < <(cd "$root" && grep -nHE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[^/"]+/' \
      "$folder"/*.h "$folder"/*.cpp 2>/dev/null || true)
  done
}

check_tree . server allowed
while IFS=: read -r file line include; do
  [[ $include =~ \"([^\"]+)\" ]] && target=${BASH_REMATCH[1]}
  if [[ $target != channel/* && $target != base/WideString.h ]]; then
    echo "check-layers: driver/$file:$line includes $target against the layers" >&2
    status=1
  fi
done < <(cd ../driver && grep -nHE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[^/"]+/' *.h *.cpp 2>/dev/null || true)
# A tree without the tray (the check's own test tree) has no tray folders.
if [[ -d ../tray ]]; then
  check_tree ../tray tray tray_allowed
  # A tray folder's library links the libraries of the tray layers it may include, and no other.
  while IFS=: read -r file line library; do
    if [[ $library != vonari_base && $library != vonari_windows_common && $library != vonari_tray_* ]]; then
      echo "check-layers: tray/$file:$line links $library against the layers" >&2
      status=1
    fi
    folder=${file%/CMakeLists.txt}
    layer=${library#vonari_tray_}
    if [[ $folder != "$file" && $layer != "$library" && -n ${tray_allowed[$layer]+set} &&
          " ${tray_allowed[$folder]-} " != *" $layer "* ]]; then
      echo "check-layers: tray/$file:$line links $library against the layers" >&2
      status=1
    fi
  done < <(cd ../tray && grep -noHP '\bvonari_[a-z_]+\b(?!\()' CMakeLists.txt */CMakeLists.txt 2>/dev/null || true)
fi
[[ $status -eq 0 ]] && echo "check-layers: every include follows the layers"
exit $status
