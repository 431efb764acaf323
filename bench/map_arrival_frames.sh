#!/usr/bin/env bash
# Frame-time log of the real client while maps arrive on loopback: starts the stand-in server
# and the client (1024 x 768) in a scratch folder, has the server start its map over three
# times, then prints the longest frames of the run and keeps the log.
# Run inside the sandbox:
#   tools/sandbox --display -- bench/map_arrival_frames.sh BUILD_DIR MAP.vxl OUT.log [server options...]
# SERVER names another stand-in server binary (a reference client's build may lack the restart).
set -u
build=$(readlink -f "$1")
map=$(readlink -f "$2")
out=$3
shift 3

work=$(mktemp -d)
for folder in png kv6 wav fonts; do ln -s "$build/game/$folder" "$work/$folder"; done
sed -e 's/^xres .*/xres                           = 1024/' -e 's/^yres .*/yres                           = 768/' \
  "$build/game/config.ini" >"$work/config.ini"

"${SERVER:-$build/cobalite-server}" --port 32887 --map "$map" "$@" >"$work/server.txt" 2>&1 &
server=$!
sleep 0.5
(cd "$work" && COBALITE_FRAME_LOG="$work/frames.log" exec "$build/game/cobalite" -zim://127.0.0.1:32887 \
  >"$work/client.txt" 2>&1) &
client=$!
# The first map arrives inside the connect call; the later ones arrive during frames.
for i in 1 2 3; do
  sleep 3
  kill -USR1 "$server" 2>/dev/null
done
sleep 3
kill -TERM "$client" 2>/dev/null
wait "$client" 2>/dev/null
kill -TERM "$server" 2>/dev/null
wait "$server" 2>/dev/null

cp "$work/frames.log" "$out"
frames=$(wc -l <"$out")
echo "$(basename "$map") $*: $frames frames (log: $out)"
echo "longest frames after the first second (frame ms / network ms / upload ms):"
awk 'NR > 1 && $1 > 1.0 { printf "%s/%s/%s\n", $2, $3, $4 }' "$out" | sort -t/ -k1 -rn | head -6 | tr '\n' ' '
echo
awk 'NR > 1 && $1 > 1.0 { if ($2 > 20) n20++; if ($2 > 16) n16++; sum += $2; n++
       if ($3 > net) net = $3; if ($4 > up) up = $4 }
     END { printf "frames over 16 ms: %d, over 20 ms: %d, mean %.2f ms; longest network update %.1f ms, longest upload %.1f ms\n",
           n16, n20, sum / n, net, up }' "$out"
grep -c "map data was" "$work/client.txt" | sed 's/^/maps handled: /'
rm -rf "$work"
