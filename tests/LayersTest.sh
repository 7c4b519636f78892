#!/usr/bin/env bash
# The layer check on a tree of its own: a source's includes of the layers below its own pass, and
# one more, of a layer above it, is reported. Arguments: the check's script and the case, one of
# the rows below: the server's platform layer may reach the encoders and the links below core, not
# usb; the tray's popup may reach the diagnostics, the tray's foundation and the server's base,
# not the tray's top.
set -euo pipefail

declare -A sources=([server]=server/windows/Reach.cpp [tray]=tray/popup/Reach.cpp)
declare -A reached=(
  [server]="encoders/ColorSIMD.h links/ILink.h core/SysCapture.h"
  [tray]="common/TrayLog.h diagnostics/Watcher.h base/Clock.h"
)
declare -A refused=([server]=usb/UsbLink.h [tray]=app/Tray.h)
row=$2
source=${sources[$row]}

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/tools" "$tree/server/windows" "$tree/driver" "$(dirname "$tree/$source")"
cp "$1" "$tree/tools/check-layers.sh"

for header in ${reached[$row]}; do
  echo "#include \"$header\"" >>"$tree/$source"
done
if ! bash "$tree/tools/check-layers.sh"; then
  echo "LayersTest: $source's includes of ${reached[$row]} were refused" >&2
  exit 1
fi

echo "#include \"${refused[$row]}\"" >>"$tree/$source"
if report=$(bash "$tree/tools/check-layers.sh" 2>&1); then
  echo "LayersTest: an include of ${refused[$row]} from $source passed" >&2
  exit 1
fi
expected="check-layers: $source:4 includes ${refused[$row]%%/*}/ against the layers"
if [[ $report != *"$expected"* ]]; then
  echo "LayersTest: the report does not name the include: $report" >&2
  exit 1
fi
echo "LayersTest: $source reaches ${reached[$row]}, and not ${refused[$row]}"
