#!/usr/bin/env bash
# Writes the seed corpora under fuzz/corpus/, which are checked in; run again after a change to
# an input's layout (see the head of each fuzz target).
set -euo pipefail
mkdir -p "$(dirname "$0")/corpus" && cd "$(dirname "$0")/corpus"

# Bytes from hexadecimal pairs, written as they come.
hex() { printf '%b' "$(printf '%s' "$*" | tr -d ' \n' | sed 's/../\\x&/g')"; }
u16be() { printf '%04x' "$(($1 & 0xFFFF))"; }
u32be() { printf '%08x' "$(($1 & 0xFFFFFFFF))"; }
u16le() { local v; v=$(u16be "$1"); printf '%s' "${v:2:2}${v:0:2}"; }
u32le() { local v; v=$(u32be "$1"); printf '%s' "${v:6:2}${v:4:2}${v:2:2}${v:0:2}"; }
ascii() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; }

# Client messages as hexadecimal, in big-endian order unless the name ends in "le".
version() { ascii "RFB 003.00$1"; printf '0a'; }
# bpp depth bigEndian trueColour redMax greenMax blueMax redShift greenShift blueShift
pixelFormat() { printf '00000000%02x%02x%02x%02x%s%s%s%02x%02x%02x000000' "$1" "$2" "$3" "$4" \
    "$(u16be "$5")" "$(u16be "$6")" "$(u16be "$7")" "$8" "$9" "${10}"; }
encodings() { printf '0200%s' "$(u16be $#)"; for e in "$@"; do u32be "$e"; done; }
encodingsle() { printf '0200%s' "$(u16le $#)"; for e in "$@"; do u32le "$e"; done; }
# incremental x y width height
request() { printf '03%02x' "$1"; shift; for v in "$@"; do u16be "$v"; done; }
requestle() { printf '03%02x' "$1"; shift; for v in "$@"; do u16le "$v"; done; }
key() { printf '04%02x0000%s' "$1" "$(u32be "$2")"; }
pointer() { printf '05%02x%s%s' "$1" "$(u16be "$2")" "$(u16be "$3")"; }
cutText() { printf '06000000%s%s' "$(u32be ${#1})" "$(ascii "$1")"; }
# Two entries from the first: red, then green.
colourMap() { printf '0100%s%s%s%s' "$(u16be 0)" "$(u16be 2)" ffff00000000 0000ffff0000; }

# A cut's length byte: how many bytes the hexadecimal holds.
length() { local h; h=$(printf '%s' "$1" | tr -d ' \n'); printf '%02x' $((${#h} / 2)); }

session() { mkdir -p SessionFuzzer; hex "$2" > "SessionFuzzer/$1"; }
# The name, then the arguments, written one a line.
options() {
  local name=$1 IFS=$'\n'
  shift
  mkdir -p OptionsFuzzer
  printf '%s' "$*" > "OptionsFuzzer/$name"
}

# SessionFuzzer: control byte, options byte, cut lengths, then the client's bytes.
rgbx32=$(pixelFormat 32 24 0 1 255 255 255 16 8 0)
# One cut after the first request, the pattern moving after each chunk: the full update goes
# out before the input and the incremental request that follow it.
setup38="$(version 8) 01 01 ${rgbx32} $(encodings 0 1 -223 -222 -232 -239 -314 -26)
    $(request 0 0 0 64 48)"
session rfb38-raw "05 00 $(length "$setup38") ${setup38} $(key 1 0x61) $(key 0 0x61)
    $(pointer 1 10 10) $(pointer 0 12 11) $(cutText hello) $(request 1 0 0 64 48)"
# Three cuts at message ends, the pattern moving after each: incremental requests find damage.
setup38="$(version 8) 01 01 $(encodings 4 1 23 -350 -20) $(request 0 0 0 130 70)"
session rfb38-corre-ticks "27 00 $(length "$setup38") 0a 0a ${setup38}
    $(request 1 0 0 130 70) $(request 1 0 0 130 70) $(request 1 8 8 40 40)"
session rfb37 "00 00 $(version 7) 01 00 $(pixelFormat 8 8 0 1 7 7 3 0 3 6) $(colourMap)
    $(encodings 0 4) $(request 0 0 0 64 48) $(pointer 4 63 47)"
setup33="$(version 3) 01 $(pixelFormat 16 16 0 1 31 63 31 11 5 0) $(encodings 0)
    $(request 0 0 0 33 17)"
session rfb33 "15 00 $(length "$setup33") ${setup33} $(request 1 0 0 33 17)"
# Cut inside the version, the pixel format and the encodings list.
session rfb38-split "03 00 05 14 0b $(version 8) 01 01 ${rgbx32}
    $(encodings 0 1 4) $(request 0 0 0 64 48)"
# The product's own client: little-endian fields, pushed updates, the extension messages.
session product "04 01 $(version 8) 01 01 $(encodingsle 0 -350 29 -223) $(requestle 0 0 0 64 48)
    fa02 fb3c fc01 fd50 fe28 $(requestle 1 0 0 64 48)"
session effects "20 fc $(version 8) 01 01 $(encodings 0 -22) $(request 0 0 0 130 70)
    $(cutText VonariClientBEAMhello) $(cutText copied) $(cutText copied)"
session refused "00 00 $(version 8) 02"
session handshake-timeout "08 00 $(version 8) 01"
session setup-timeout "08 00 $(version 8) 01 01 $(encodings 0)"

# OptionsFuzzer: the arguments after the program's name.
options port --port 5902
options pattern -T 320x240 --fps 30 -j 80 -s ! 50 -R 1600 900 !
options matrix -N 0.50 -0.78 -0.78 0.00 0.00 -0.56 0.72 -0.56 0.00 0.00 -0.94 -0.94 0.34 0.00 \
  0.00 0.00 0.00 0.00 1.00 0.00 1.00 1.00 1.00 0.00 1.00 -i
options dimming -N 64 50.2 57.523 -g r b -n 40 -q
options input -c 5 2 -f 100 50 -w 3 5 -r vh -k @ -b ! -y ! -t -m -x
options usb --usb -Q @ --video-hz 60 --video-codec --video-bitrate 8000 --capture gdi -C \
  --profile -d
options invalid --port 70000 --capture bogus
