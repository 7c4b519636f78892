#!/usr/bin/env bash
# Fails when a server source includes a folder its layer may not depend on. The layers, each
# on the ones before it: base; encoders and links (side by side); usb (over links); core;
# windows (on core and the layers below it, but not usb); program.
# Beside them, channel (the records the driver shares) depends on nothing; windows uses it. So
# does runtime (the Windows Runtime interfaces that the capture and compat/'s stand-ins share).
# The driver (driver/, a tree of its own) reaches only channel/ and base's WideString.h.
# The tray (tray/, a tree of its own) reaches its own folders and, of the server's tree, base/ and
# windows/; of the platform layer it links only the helpers it shares (vonari_windows_common).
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

status=0
for folder in */; do
  folder=${folder%/}
  if [[ -z ${allowed[$folder]+set} ]]; then
    echo "check-layers: server/$folder belongs to no layer" >&2
    status=1
    continue
  fi
  while IFS=: read -r file line include; do
    # A bash match rather than a sed per line: the tree has thousands of includes.
    [[ $include =~ \"([^/\"]+)/ ]] && target=${BASH_REMATCH[1]}
    if [[ " ${allowed[$folder]} " != *" $target "* ]]; then
      echo "check-layers: server/$file:$line includes $target/ against the layers" >&2
      status=1
    fi
  done < <(grep -nHE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[^/"]+/' "$folder"/*.h "$folder"/*.cpp 2>/dev/null || true)
done
while IFS=: read -r file line include; do
  [[ $include =~ \"([^\"]+)\" ]] && target=${BASH_REMATCH[1]}
  if [[ $target != channel/* && $target != base/WideString.h ]]; then
    echo "check-layers: driver/$file:$line includes $target against the layers" >&2
    status=1
  fi
done < <(cd ../driver && grep -nHE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[^/"]+/' *.h *.cpp 2>/dev/null || true)
# A tree without the tray (the check's own test tree) has no tray folders.
tray_folders=$(cd ../tray 2>/dev/null && ls -d */ 2>/dev/null | tr -d / | tr '\n' ' ' || true)
while IFS=: read -r file line include; do
  [[ $include =~ \"([^/\"]+)/ ]] && target=${BASH_REMATCH[1]}
  if [[ " base windows $tray_folders " != *" $target "* ]]; then
    echo "check-layers: tray/$file:$line includes $target/ against the layers" >&2
    status=1
  fi
done < <(cd ../tray && grep -nHE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[^/"]+/' */*.h */*.cpp 2>/dev/null || true)
while IFS=: read -r file line library; do
  if [[ $library != vonari_base && $library != vonari_windows_common && $library != vonari_tray_* ]]; then
    echo "check-layers: tray/$file:$line links $library against the layers" >&2
    status=1
  fi
done < <(cd ../tray && grep -noHP '\bvonari_[a-z_]+\b(?!\()' CMakeLists.txt */CMakeLists.txt 2>/dev/null || true)
[[ $status -eq 0 ]] && echo "check-layers: every include follows the layers"
exit $status
