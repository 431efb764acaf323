#!/usr/bin/env bash
# Frame times of the real client while it connects on loopback, three ways: to a live stand-in
# server (four bots), to an address where nothing answers, and to a server that sends the client
# away inside its first second. Per case: the frames drawn from the connect's start to its end
# (as the frame-time log marks them), their longest and median time, and how the connect ended.
# Run inside the sandbox:
#   tools/sandbox --display -- bench/connect_frames.sh BUILD_DIR [MAP.vxl] [OUT_DIR]
set -u
build=$(readlink -f "$1")
map=$(readlink -f "${2:-$build/maps/generated.vxl}")
out=${3:-}

work=$(mktemp -d)
for folder in png kv6 wav fonts; do ln -s "$build/game/$folder" "$work/$folder"; done
cp "$build/game/config.ini" "$work/config.ini"

# Waits (at most 30 s) until FILE contains TEXT.
wait_for() {
  for _ in $(seq 300); do
    grep -q -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# The frame times (ms) from the "connecting" mark to the first frame after the connect's end.
connect_frames() {
  awk '/^#/ { if ($3 == "connecting") on = 1; else if (on == 1 && ($3 == "connected" || $3 == "connect")) on = 2; next }
       on == 1 { print $2 }
       on == 2 { print $2; on = 3 }' "$1"
}

# case NAME SERVER_OPTIONS... : serves (unless NAME is "dead"), connects, prints the figures.
run_case() {
  local name=$1
  shift
  local port=32887 server=""
  rm -f "$work/client.txt" "$work/frames.log"
  if [ "$name" != dead ]; then
    "$build/cobalite-server" --port "$port" --map "$map" "$@" >"$work/server-$name.txt" 2>&1 &
    server=$!
    wait_for "$work/server-$name.txt" "server: serving" || echo "$name: the server did not start"
  else
    port=9  # nothing listens there inside the sandbox
  fi
  (cd "$work" && COBALITE_FRAME_LOG="$work/frames.log" exec "$build/game/cobalite" "-zim://127.0.0.1:$port" \
    >"$work/client.txt" 2>&1) &
  local client=$!
  # The connect ends by itself: connected (then the client is stopped) or failed (the client ends).
  for _ in $(seq 300); do
    grep -q -e "successful" -e "Connection failed" "$work/client.txt" 2>/dev/null && break
    kill -0 "$client" 2>/dev/null || break
    sleep 0.1
  done
  sleep 0.5
  kill -TERM "$client" 2>/dev/null
  wait "$client" 2>/dev/null
  [ -n "$server" ] && kill -TERM "$server" 2>/dev/null && wait "$server" 2>/dev/null
  local ended
  ended=$(grep -o -e "Could not connect: .*" -e "Connection to .* successful" "$work/client.txt" | head -1)
  connect_frames "$work/frames.log" | sort -n | awk -v name="$name" -v ended="$ended" '
    { t[NR] = $1 }
    END {
      if (NR == 0) { printf "%-8s no frames logged (%s)\n", name, ended; exit }
      median = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
      over = 0; for (i = 1; i <= NR; i++) if (t[i] > 50) over++
      printf "%-8s %4d frames  max %6.2f ms  median %5.2f ms  over 50 ms: %d  (%s)\n", name, NR, t[NR], median, over, ended
    }'
  [ -n "$out" ] && mkdir -p "$out" && cp "$work/frames.log" "$out/frames-$name.log"
}

run_case live --bots 4
run_case dead
run_case dropped --end-after 0.3 --end-code 10 --end-reason "sent away"
rm -rf "$work"
