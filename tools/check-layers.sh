#!/usr/bin/env bash
# Fails when a server source includes a folder its layer may not depend on. The layers, each
# on the ones before it: base; encoders and links (side by side); usb (over links); core;
# windows (on core and the layers below it, but not usb); program.
# Beside them, channel (the records the driver shares) depends on nothing; windows uses it.
# The driver (driver/, a tree of its own) reaches only channel/ and base's WideString.h.
set -euo pipefail
cd "$(dirname "$0")/../server"

declare -A allowed=(
  [base]="base"
  [channel]="channel"
  [encoders]="base encoders"
  [links]="base links"
  [usb]="base links usb"
  [core]="base encoders links core"
  [windows]="base channel encoders links core windows"
  [program]="base channel encoders links usb core windows program"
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
[[ $status -eq 0 ]] && echo "check-layers: every include follows the layers"
exit $status
