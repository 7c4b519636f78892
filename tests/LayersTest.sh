#!/usr/bin/env bash
# The layer check on a tree of its own: the platform layer may reach the encoders and the links
# below core, and an include of usb/ from it is still reported. Argument: the check's script.
set -euo pipefail

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/tools" "$tree/server/windows" "$tree/driver"
cp "$1" "$tree/tools/check-layers.sh"

cat >"$tree/server/windows/Reach.cpp" <<'SOURCE'
#include "encoders/ColorSIMD.h"
#include "links/ILink.h"
#include "core/SysCapture.h"
SOURCE
if ! bash "$tree/tools/check-layers.sh"; then
  echo "LayersTest: the platform layer's includes of encoders/ and links/ were refused" >&2
  exit 1
fi

echo '#include "usb/UsbLink.h"' >>"$tree/server/windows/Reach.cpp"
if report=$(bash "$tree/tools/check-layers.sh" 2>&1); then
  echo "LayersTest: an include of usb/ from the platform layer passed" >&2
  exit 1
fi
expected='check-layers: server/windows/Reach.cpp:4 includes usb/ against the layers'
if [[ $report != *"$expected"* ]]; then
  echo "LayersTest: the report does not name the include: $report" >&2
  exit 1
fi
echo "LayersTest: the platform layer reaches encoders and links, and not usb"
