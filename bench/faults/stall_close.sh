#!/bin/bash
# bench/faults/stall_close.sh BINDIR [BUILD_DIR]: a card that stalls, met in the real window.
# A 150 MB card of three photos is served by BUILD_DIR/tests/velkor-stalling-card (default
# build), which holds every read for 60 s once one reaches the card's second chunk. Under
# Xvfb, BINDIR/velkor opens the card, Scan is clicked, the first photo found is chosen
# while the card stalls, and the window is closed as a window manager closes it. Prints how
# long after the close the window went away and the process ended (a process whose last
# threads still wait in the kernel for the card counts as ended once it is a zombie), and
# whether the program directory's lock was free then. Needs root (FUSE), Xvfb, xdotool,
# python3-xlib and bc.
set -u
BIN=$(realpath "$1")
BUILD=$(realpath "${2:-build}")
W=$(mktemp -d /tmp/velkor-stall-XXXXXX)
cd "$W"
mkdir photos mnt
"$BIN/velkor-makephotos" photos 3 2026 >/dev/null
truncate -s $((300000 * 512)) card.img
i=0
for photo in photos/*.jpg; do
    dd if="$photo" of=card.img bs=512 seek=$((100 + i * 500)) conv=notrunc status=none
    i=$((i + 1))
done
cat >close.py <<'CLOSE'
import sys
from Xlib import display, X, protocol
d = display.Display()
w = d.create_resource_object('window', int(sys.argv[1]))
message = protocol.event.ClientMessage(window=w, client_type=d.intern_atom('WM_PROTOCOLS'),
                                       data=(32, [d.intern_atom('WM_DELETE_WINDOW'), X.CurrentTime, 0, 0, 0]))
w.send_event(message, event_mask=X.NoEventMask)
d.flush()
CLOSE
"$BUILD/tests/velkor-stalling-card" "$W/card.img" "$W/mnt" $(((100000 + 2000) * 512)) 60000 &
FUSE=$!
Xvfb :77 -screen 0 1024x768x24 >/dev/null 2>&1 &
XVFB=$!
sleep 1
export DISPLAY=:77
cp -r "$BIN" prog
./prog/velkor "$W/mnt/card.img" >velkor.log 2>&1 &
PID=$!
sleep 3
WID=$(xdotool search --name "Ostrand" | head -1)
xdotool mousemove --window "$WID" 176 30 click 1  # 按钮1, Scan
sleep 3
xdotool mousemove --window "$WID" 70 70 click 1   # the first photo in the list
sleep 1
T0=$(date +%s.%N)
/usr/bin/python3 close.py "$WID"
GONE=""
while [ -e /proc/$PID ] && ! grep -q "State:.Z" /proc/$PID/status 2>/dev/null; do
    if [ -z "$GONE" ] && ! xdotool search --name "Ostrand" >/dev/null 2>&1; then GONE=$(date +%s.%N); fi
    sleep 0.05
done
T1=$(date +%s.%N)
[ -z "$GONE" ] && GONE=$T1
flock -n prog/velkor.lock -c true && LOCK=free || LOCK=held
echo "window gone after $(echo "$GONE - $T0" | bc) s, process ended after $(echo "$T1 - $T0" | bc) s, lock $LOCK"
kill -9 $FUSE $PID 2>/dev/null
umount -l "$W/mnt" 2>/dev/null
kill $XVFB
rm -rf "$W"
