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
cutTextle() { printf '06000000%s%s' "$(u32le ${#1})" "$(ascii "$1")"; }
# Two entries from the first: red, then green.
colourMap() { printf '0100%s%s%s%s' "$(u16be 0)" "$(u16be 2)" ffff00000000 0000ffff0000; }

# A cut's length byte: how many bytes the hexadecimal holds.
length() { local h; h=$(printf '%s' "$1" | tr -d ' \n'); printf '%02x' $((${#h} / 2)); }

# Cable frames as hexadecimal: the magic, the type, three zero bytes and the payload's length,
# then the payload.
usbHeader() { printf '%s%s000000%s' "$(ascii VNR2)" "$1" "$(u32le "$2")"; }
usbFrame() {
  local payload
  payload=$(printf '%s' "$2" | tr -d ' \n')
  usbHeader "$1" $((${#payload} / 2))
  printf '%s' "$payload"
}
# version capabilities
usbHello() { usbFrame 01 "$(u16le "$1")$(u32le "$2")"; }

session() { mkdir -p SessionFuzzer; hex "$2" > "SessionFuzzer/$1"; }
reader() { mkdir -p RfbReaderFuzzer; hex "$2" > "RfbReaderFuzzer/$1"; }
usb() { mkdir -p UsbSessionFuzzer; hex "$2" > "UsbSessionFuzzer/$1"; }
lane() { mkdir -p LaneHelloFuzzer; hex "$2" > "LaneHelloFuzzer/$1"; }
greeting() { mkdir -p RfbGreetingFuzzer; hex "$2" > "RfbGreetingFuzzer/$1"; }
# A client's clipboard text, as it arrived.
clip() { mkdir -p ClipboardTextFuzzer; printf '%b' "$2" > "ClipboardTextFuzzer/$1"; }
# The tray's lines as they arrive, "\n" ending each.
tray() { mkdir -p TrayIpcFuzzer; printf '%b' "$2" > "TrayIpcFuzzer/$1"; }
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

# RfbReaderFuzzer: control byte, then the client's bytes.
# Every message, the clipboard text kept.
reader every-message "02 $(pixelFormat 16 16 0 1 31 63 31 11 5 0) $(colourMap)
    $(encodings 0 1 -223) $(request 0 0 0 64 48) $(key 1 0xff0d) $(pointer 1 10 10)
    $(cutText hello) fa02 fb3c fc01 fd50 fe28"
reader little-endian "03 $(encodingsle 0 -350 29 -223) $(requestle 1 0 0 64 48)
    $(cutTextle hi) fb3c"
# Unknown types to skip before a request, then a list whose last item has not arrived.
reader unknown-then-partial "00 07 ff f9 $(request 1 0 0 8 8) 0200 0002 00000000 ffff"
reader oversized "02 06000000 00800001"

# UsbSessionFuzzer: control byte, cut lengths, then what the tablet sends.
# Echoing, a session's whole life: Data, a ping, a stray pong, then its goodbye.
usb session-echo "08 $(usbHello 2 0) $(usbFrame 02 "$(version 8)")
    $(usbFrame 03 "$(ascii 12345678)") $(usbFrame 83 "$(ascii abcdefgh)") $(usbFrame 04 00)"
# Verbose and echoing, the pipe ending after: a second hello supersedes the first session, then
# a server's type, an unknown one and a hello too short for its fields.
usb rehello-verbose-pipe-ends "68 $(usbHello 2 0) $(usbFrame 02 "$(ascii one)") $(usbHello 2 1)
    $(usbFrame 02 "$(ascii two)") $(usbFrame 81 "$(u16le 2)$(u32le 1)")
    $(usbFrame 42 "$(ascii '?')") $(usbFrame 01 "$(ascii 12345)")"
# Bytes before the first magic, in a read of their own.
garbage="$(ascii garbage)"
usb garbage-first "01 $(length "$garbage") ${garbage} $(usbHello 2 0) $(usbFrame 02 "$(ascii x)")"
# A header with byte 6 set, then junk before the next hello.
badHeader="$(usbHello 2 0) $(ascii VNR2) 02 000100 $(u32le 3) $(ascii abc)"
usb bad-header "01 $(length "$badHeader") ${badHeader} $(ascii junk) $(usbHello 2 0)"
# A Data header one byte past the longest payload.
usb too-long "00 $(usbHello 2 0) $(usbHeader 02 8388609)"
# Echoing, three cuts inside headers and payloads.
usb split-reads "0b 05 0c 17 $(usbHello 2 1) $(usbFrame 02 010203)
    $(usbFrame 03 "$(ascii ABCDEFGHIJKL)") $(usbFrame 02 "$(ascii tail)")"
# The clock moving on after each read: a session asking for pings, a pong, then silence.
hello="$(usbHello 2 1)"
pong="$(usbFrame 83 "$(ascii 12345678)")"
usb watchdog-pings "07 $(length "$hello") $(length "$pong") 00 ${hello} ${pong}"
# The send queue full, so that the hello's answer and the ping's find no room.
usb full-queue "10 $(usbHello 2 1) $(usbFrame 03 "$(ascii 12345678)")
    $(usbFrame ff "$(ascii '?')")"

# LaneHelloFuzzer: control byte, cut lengths, then the connection's bytes (a token, a lane).
lane hello "04 0000000000000000 05"
lane unknown-token "00 0102030405060708 01"
lane short "04 0000000000000000"
lane split "07 03 02 01 0000000000000000 2a ffff"
lane silent "00"

# RfbGreetingFuzzer: control byte, cut lengths, then the client's bytes.
greeting rfb38 "00 $(version 8) 01 01"
greeting rfb33 "00 $(version 3) 00"
# A byte at a time at first, then the rest in one.
greeting split "03 01 01 01 $(version 7) 01 01"
greeting refused "00 $(version 8) 02"
greeting not-rfb "01 05 $(ascii 'VNC 000.000') 0a 01 01"
greeting partial "00 $(ascii 'RFB 00')"

# PeerLogLinesFuzzer: control byte, four cut lengths, then a client's bytes, a device's text,
# libusb's message, a device's description and the tray's display origin.
peerLog() {
  local pieces=("${@:3}") lengths="" body="" piece
  for piece in "${pieces[@]:0:4}"; do lengths+=$(length "$piece"); done
  for piece in "${pieces[@]}"; do body+=$piece; done
  mkdir -p PeerLogLinesFuzzer
  hex "$2 $lengths $body" > "PeerLogLinesFuzzer/$1"
}
# The version that made a line "CAP_NEEDED" on the server's output, and the same hidden in
# each of the other fields, beside the trace prefixes the tray's output reader acts on.
peerLog commands 00 "$(ascii $'\nCAP_NEEDED\n') 01 01" "$(ascii $'X\nCAP_NEEDED\r\n')" \
  "$(ascii $'fuzz\nDEBUG_EVENT:poll|1|0\n')" "$(ascii $'Tab\nCAPTURE_INFO:dda\n')" \
  "$(ascii $'tray\nDISPLAY_TRACE:1|7|server|stored|origin=x\nCAP_GRANTED')"
peerLog rfb33-verbose 1e "$(version 3) 01" "$(ascii R52T30FAKE)" "$(ascii 'libusb: ok')" \
  "$(ascii Accessory)" "$(ascii engine-start)"
peerLog rfb38-little-endian 01 "$(version 8) 01 01" "" "" "" ""
peerLog refused 00 "$(version 8) 02" "1b $(ascii '[2J') 7f 00 $(ascii end)" "" "" 0d
peerLog empty 00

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

# TrayIpcFuzzer: what the tray wrote, as one read.
tray display 'DISPLAY 1 1920 1080 1 0 125 18446744073709551615 fn5-w6k_Pg\nDISPLAY 0 1584 1184 0 1\n'
tray display-short 'DISPLAY 1 1584 1184 0\nDISPLAY \n'
tray levels 'BACKLIGHT 150\nBACKLIGHT -3\nWARMTH warm\nWARMTH 40\r\n'
tray capture 'CAPTURE_DISPLAY 0\nCAPTURE_DISPLAY 2\nCAPTURE_DISPLAY \\\\.\\DISPLAY3\nCAPTURE_RESIZE 0 720\nCAPTURE_RESIZE 1280 720\n'
tray setup 'SETUP_CAP\nSETUP_RETRY_CAP\n  SETUP_NETWORK \t\nSETUP_DIRECT\nUSB_QUERY\nDISPLAY_QUERY\n'
tray stop-then-more 'STOP\nSETUP_CAP\nstop\nBACKLIGHT\nWARMTH 5'

# TrayLinesFuzzer: the number of cuts, their lengths, then what the server wrote.
serverLines() { mkdir -p TrayLinesFuzzer; printf '%b' "$2" > "TrayLinesFuzzer/$1"; }
serverLines started '\x01\x09STARTED\t192.0.2.7\t5901\tdesk\t1\tKV-4\nSTARTED\t192.0.2.7\t5901\tdesk\t1\n'
serverLines display-state '\x00DISPLAY_STATE 1 1920 1080 1 0\nDISPLAY_STATE 1 1920 1080 1\nDISPLAY_STATE 1 2560 1600 1 0 42 2 175 0 1 18446744073709551615 0 7 0 0 0 0 0.00 0.00 none none\r\n'
serverLines usb-state '\x02\x05\x20USB_STATE 4 0 0 6353 11520 - -\nUSB_STATE 9 3 1 0 0 - RHJpdmVyIG1pc3Npbmcu\nUSB_STATE 4 0 0 6353 11520 -\n'
serverLines client '\x00CLIENT_CONNECTED 1\nCLIENT_BACKLIGHT 40\nCLIENT_WARMTH 255\nCLIENT_ORIENTATION 1\nCLIENT_DEBUG_BEAM aMOpbGxv\nCLIENT_DISCONNECTED 0\n'
serverLines setup '\x00CAP_NEEDED\nCAP_WAITING\nCAP_GRANTED\nNETWORK_DONE\nBEACON_IP 192.0.2.8\nBEACON_SUPPORTED 1\nPORT_CONFLICT 5901\ncap_granted\n'
serverLines counts '\x02\x05\x10CLIENT_CONNECTED -5\nCLIENT_DISCONNECTED -2147483648\nxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\nCLIENT_DISCONNECTED 0\n'
serverLines output '\x03\x0a\x01\x30DISPLAY_TRACE:1700000000000|7|server|stored|origin=test,no client connected\nDEBUG_EVENT:poll|1|0\nCAPTURE_INFO:dda\nCAPTURE_SURFACE:64x48\n[Server] started\npartial'

# WinInputFuzzer: the sticky byte, then events, each a kind byte and its arguments in
# little-endian order: 00 key (keysym, down), 01 move (x, y), 02 button (button, down, x, y),
# 03 wheel (amount, flags), 04 scale (table index), 05 mapping (left, top, right, bottom).
inject() { mkdir -p WinInputFuzzer; hex "$2" > "WinInputFuzzer/$1"; }
inject typing "00 00$(u32le 0xFFE1)01 00$(u32le 0x61)01 00$(u32le 0x61)00 00$(u32le 0xFFE1)00
  00$(u32le 0x101F600)01 00$(u32le 0xFFE5)01 00$(u32le 0x6A1)01"
inject sticky-pointer "01 00$(u32le 0xFFE3)01 00$(u32le 0xFFE3)00 01$(u16le 100)$(u16le 50)
  02 00 01 $(u16le 100)$(u16le 50) 03$(u32le -3)03 00$(u32le 0xFF51)01 02 02 01$(u16le 9)$(u16le 9)"
inject mapping "00 05$(u16le -1280)$(u16le 0)$(u16le 0)$(u16le 1024) 04 01 01$(u16le 5000)$(u16le -5)
  02 00 01$(u16le 10)$(u16le 10) 04 06 02 00 00$(u16le 10)$(u16le 10)"
# ClipboardTextFuzzer: texts a client sent.
clip lines 'one\ntwo\r\nthree\rfour\n\n'
clip beyond-ascii 'Gr\xc3\xbc\xc3\x9fe \xf0\x9f\x98\x80\n\xe6\x97\xa5\xe6\x9c\xac'
clip nul 'before\0after\n'
clip ill-formed '\xc3\x28 \xed\xa0\x80 \xf4\x90\x80\x80 \xc0\xaf\r\r\n'

# SingleInstanceFuzzer: what one client of the running copy wrote, as one read.
instance() { mkdir -p SingleInstanceFuzzer; printf '%b' "$2" > "SingleInstanceFuzzer/$1"; }
instance show 'SHOW\n'
instance quit-then-more 'QUIT\nDISPLAY mirror:1\nQUIT'
instance display ' DISPLAY extend 1920x1080 \r\nDISPLAY \nDISPLAY\n'
instance unknown 'show\nHELLO\n\n\tSHOW\t\nDISPLAYmirror\nDISPLAY \xc3\xa9\xff\n'

# TrayArgumentsFuzzer: the arguments after the program's name, written one a line.
trayArguments() {
  local name=$1 IFS=$'\n'
  shift
  mkdir -p TrayArgumentsFuzzer
  printf '%s' "$*" > "TrayArgumentsFuzzer/$name"
}
trayArguments login --login --reset --login-item on --login-item=status --login-item
trayArguments preview --setup-preview=14 --setup-preview=0 --setup-preview --setup-preview=x
trayArguments set --set server/port=5902 --set=input/clipboard=off --set --gfx=d3d11 --log-level=
trayArguments stage --stage --stage-shoot=shots/stage --Stage --stage-shoot --stage-shoot=

# IconStreamsFuzzer: Explorer's IconStreams value. A header (header size, two unused words,
# record count, first record's offset), then 1640-byte records: the path in UTF-16 with its
# letters rotated by 13, presentation at 528, position at 1636.
rot13() { printf '%s' "$1" | tr 'A-Za-z' 'N-ZA-Mn-za-m'; }
zeros() { head -c "$1" /dev/zero | od -An -tx1 -v | tr -d ' \n'; }
utf16() { printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE | od -An -tx1 -v | tr -d ' \n'; }
# path presentation position
streamsRecord() {
  local path
  path=$(utf16 "$(rot13 "$1")")
  printf '%s%s%s%s%s%s' "$path" "$(zeros $((528 - ${#path} / 2)))" "$(u32le "$2")" \
    "$(zeros 1104)" "$(u32le "$3")"
}
streamsHeader() { printf '%s%s%s%s%s' "$(u32le "$1")" "$(u32le 0)" "$(u32le 0)" "$(u32le "$2")" \
  "$(u32le "$3")"; }
streams() { mkdir -p IconStreamsFuzzer; hex "$2" > "IconStreamsFuzzer/$1"; }
program='{6D809377-6AF0-444B-8957-A3773F02200E}\Brevane Link\Vonari.exe'
streams empty "$(streamsHeader 20 0 20)"
streams two-shown "$(streamsHeader 20 2 20)$(streamsRecord 'C:\Windows\explorer.exe' 2 0)$(
  streamsRecord 'C:\Tools\clock.exe' 2 1)"
streams ours-hidden "$(streamsHeader 20 2 20)$(streamsRecord "$program" 1 5)$(
  streamsRecord 'C:\Tools\clock.exe' 2 0)"
streams ours-promoted "$(streamsHeader 20 1 20)$(streamsRecord "$program" 2 0)"
streams count-too-small "$(streamsHeader 20 2 20)$(streamsRecord a 2 0)$(streamsRecord b 2 1)$(
  streamsRecord c 0 0)"
streams header-size "$(streamsHeader 24 1 20)$(streamsRecord a 2 0)"
streams first-offset "$(streamsHeader 20 1 24)$(streamsRecord a 2 0)"
streams short "$(streamsHeader 20 1 20)$(zeros 100)"

# DebugLinesFuzzer: lines, each led by its kind (0 event, 1 trace, 2 capture information,
# 3 capture surface, 4 back, 5 forward, 6 newest, 7 an event line as it stands).
debugLines() { mkdir -p DebugLinesFuzzer; printf '%b' "$2" > "DebugLinesFuzzer/$1"; }
debugLines events '0onDisplayChange|1700000000000|2|1|7,2,1584,1184,792,592,2,0,0,0,1,1,1,IddCx,505,0,0,60,1440,0,KV-4|1,69,2880,1800,1440,900,2,1,1,0,1,0,0,EnumDisplayMonitors,0,0,0,120,0,0\n0poll|1|0|0\n4\n4\n5\n6\n7DEBUG_EVENT:x|-1|3|9|3000000000,0,1,1,1,1,1,1,1,1,1,1,1,f|2,0,0,0,0,0,0,0,0,0,0,0,0\n'
debugLines trace '10|3|tray|desired|origin=x|y\n1soon|7|server|stored|\n1||||\n10|1|0\n'
debugLines capture '2ok|1|7|dda|2|1234|extra\n31280x800|frame=9|display=2\n31280|frame=x\n3\n2|||||\n'

# EncodersFuzzer: control byte, width and height less one, format, palette, second rectangle,
# then a colour byte per block.
encoders() { mkdir -p EncodersFuzzer; hex "$2" > "EncodersFuzzer/$1"; }
# A palette of n colours: the count byte, then n colours spread over every channel.
palette() {
  local n=$1 i
  printf '%02x' $((n - 1))
  for ((i = 0; i < n; i++)); do printf '%02x%02x%02x00' $((i * 53 % 256)) $((i * 97 % 256)) $((i * 29 % 256)); done
}
# A 16 x 16 tile of one-pixel runs: colour 0 on the even cells but the first `others - 128`, the
# odd cells in 24 colours of their own and the even ones left in 16 more, so that no two
# neighbours match. With 170 coloured cells it is the Hextile tile whose coded form, with its
# background, is longer than its raw pixels at 32 bits per pixel.
checkered() {
  local others=$1 odd=0 even=0 x y
  for ((y = 0; y < 16; y++)); do
    for ((x = 0; x < 16; x++)); do
      if (((x + y) % 2 == 1 && odd < others)); then
        printf '%02x' $((1 + odd++ % 24))
      elif (((x + y) % 2 == 0 && others > 128 && even < others - 128)); then
        printf '%02x' $((25 + even++ % 16))
      else
        printf '00'
      fi
    done
  done
}
encoders checkered-32 "00 0f 0f 00 $(palette 41) 00000f0f $(checkered 170)"
encoders checkered-24 "01 0f 0f 03 $(palette 41) 00000f0f $(checkered 153)"
encoders checkered-8 "00 0f 0f 08 $(palette 41) 00000f0f $(checkered 127)"
# Blocks of two in few colours across a CoRRE piece and two ZRLE tiles, little-endian.
encoders blocks-565 "03 8f 47 05 $(palette 6) 05030a07 $(for ((i = 0; i < 2592; i++)); do printf '%02x' $((i * 7 % 13)); done)"
# Noise in blocks of four, in a format of the input's own: 32 bits, big-endian, 4-4-4 at 20/12/4.
encoders noise-444 "0f 63 31 ff 06 04 04 04 14 0c 04 $(palette 1) 01020304 $(for ((i = 0; i < 300; i++)); do printf '%02x' $i; done | head -c 600)"
