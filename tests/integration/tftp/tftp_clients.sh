#!/usr/bin/env bash
# Real TFTP clients against orvtftpd on 127.0.0.1: curl, tftp-hpa and atftp, with and without
# options, images of 0, 512, 513 bytes, 1 MB and 33 MiB (block numbers roll over at 512 bytes).
# The server serves the file after its first four bytes, as the upgrade server serves firmware.
# Every result must be byte-identical and every transfer reported as a success.
# Usage: tftp_clients.sh ORVTFTPD [ARGUMENT...]   (more arguments of orvtftpd, e.g. --epoll)
set -uo pipefail
orvtftpd=$1
shift
server_args=("$@")
for c in curl tftp atftp cmp; do
  command -v "$c" >/dev/null || { echo "SKIP: $c is not installed (scripts/bootstrap)"; exit 77; }
done

work=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail=0
check() { # name, expected file, got file
  if cmp -s "$2" "$3"; then echo "ok   $1"; else echo "FAIL $1: $(cmp "$2" "$3" 2>&1 | head -1)"; fail=1; fi
}

run_server() { # image size in bytes; leaves $port and $image
  [ -n "$server_pid" ] && { kill "$server_pid"; wait "$server_pid" 2>/dev/null; }
  image=$work/image_$1
  head -c "$1" /dev/urandom >"$image"
  { printf 'HDR!'; cat "$image"; } >"$image.fw"
  : >"$work/server.out"
  "$orvtftpd" --listen 127.0.0.1:0 --file "$image.fw" --offset 4 --quiet "${server_args[@]}" >"$work/server.out" 2>"$work/server.err" &
  server_pid=$!
  for _ in $(seq 200); do grep -q '^listening' "$work/server.out" && break; sleep 0.05; done
  port=$(awk '/^listening/ {print $2}' "$work/server.out")
  [ -n "$port" ] || { echo "FAIL: server did not start"; cat "$work/server.err"; exit 1; }
}

fetch() { # name, client command (with OUT as the output path); runs it and compares
  local name=$1; shift
  local out=$work/out_$RANDOM
  local before; before=$(grep -c '^complete ok' "$work/server.out")
  if ! timeout 300 bash -c "${*//OUT/$out}" >"$work/client.log" 2>&1; then
    echo "FAIL $name: client failed"; cat "$work/client.log"; fail=1; return
  fi
  [ -f "$out" ] || : >"$out" # some clients leave no file for an empty transfer
  check "$name" "$image" "$out"
  # The server reports the end on its own thread, right after the last ACK.
  for _ in $(seq 200); do [ "$(grep -c '^complete ok' "$work/server.out")" -gt "$before" ] && break; sleep 0.05; done
  [ "$(grep -c '^complete ok' "$work/server.out")" -eq $((before + 1)) ] || { echo "FAIL $name: not reported as one success"; fail=1; }
  rm -f "$out"
}

url() { echo "tftp://127.0.0.1:$port/fw.bin"; }

for size in 0 512 513 1000000; do
  run_server "$size"
  fetch "curl plain $size" "curl -sS --tftp-no-options -o OUT $(url)"
  fetch "curl blksize 1468 $size" "curl -sS --tftp-blksize 1468 -o OUT $(url)"
  fetch "tftp-hpa $size" "tftp -m binary 127.0.0.1 $port -c get fw.bin OUT"
  fetch "atftp plain $size" "atftp --get -r fw.bin -l OUT 127.0.0.1 $port"
  fetch "atftp blksize tsize $size" "atftp --option 'blksize 1468' --option 'tsize 0' --get -r fw.bin -l OUT 127.0.0.1 $port"
  fetch "atftp windowsize $size" "atftp --option 'blksize 1468' --option 'windowsize 8' --get -r fw.bin -l OUT 127.0.0.1 $port"
done

# 33 MiB in 512-byte lock-step: 67585 blocks, the block number rolls over.
run_server $((33 * 1024 * 1024))
fetch "curl plain 33MiB" "curl -sS --tftp-no-options -o OUT $(url)"
fetch "atftp windowsize 33MiB" "atftp --option 'blksize 1468' --option 'windowsize 8' --get -r fw.bin -l OUT 127.0.0.1 $port"

# A write request is refused with an error packet and writes nothing.
echo data >"$work/put.txt"
if timeout 60 atftp --put -l "$work/put.txt" -r up.txt 127.0.0.1 "$port" >"$work/client.log" 2>&1; then
  echo "FAIL write request accepted"; fail=1
else
  echo "ok   write request refused: $(grep -io 'not served' "$work/client.log" | head -1)"
fi
exit $fail
