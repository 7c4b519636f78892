#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build and the tests need and this
# machine lacks, then the tests' Node packages at the versions their lock file pins.
# Running it again changes nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-declarative-dev qt6-svg-dev
  zlib1g-dev libjpeg62-turbo-dev libzstd-dev libusb-1.0-0-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libvncserver-dev
  clang libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
  # The tests that show real QML windows: an X server of their own and Qt Quick's modules.
  xvfb libgl1-mesa-dri qml6-module-qtquick qml6-module-qtquick-window
  qml6-module-qtqml-workerscript
  # The component library: Qt Quick's controls with their templates and layouts, and the
  # graphical effects that draw the footer buttons' bloom.
  qml6-module-qtquick-controls qml6-module-qtquick-templates qml6-module-qtquick-layouts
  qml6-module-qt5compat-graphicaleffects
  # The Windows 11 faces' gradient rings.
  qml6-module-qtquick-shapes
  # Their picture checks: the one font family they offer, and X access for the server.
  fonts-dejavu-core xauth
  # The tray popup's tests: a notification-area host for the icon, the X client library that
  # answers the foreground window, a tool that hands the input focus to another window, and
  # xprop, which publishes the work area beside the notification area.
  trayer libxcb1-dev xdotool x11-utils
  # The GPU reducer's shader: compiled to SPIR-V at build time and run by the tests on the CPU
  # Vulkan device.
  glslang-tools mesa-vulkan-drivers libvulkan-dev
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
# Looked for as commands: a Node from elsewhere brings its own npm, which Debian's would clash with.
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)

if ((${#missing[@]} == 0)); then
  echo "setup: no Debian package to install"
else
  echo "setup: installing ${missing[*]}"
  sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The third-party RFB client whose decoders the tests run under Node. The lock file is copied
# beside the packages once they are in, so that an unchanged lock installs nothing.
novnc=tests/support/novnc
if cmp -s "$novnc/package-lock.json" "$novnc/node_modules/.installed-lock.json"; then
  echo "setup: the Node packages are installed"
else
  echo "setup: installing the Node packages in $novnc"
  (cd "$novnc" && npm ci --no-audit --no-fund \
    && cp package-lock.json node_modules/.installed-lock.json)
fi
