#!/usr/bin/env bash
# How long one run of the headless command takes, and how much memory it
# needs, next to a statically linked C program making the same exchange
# (bench/StaticUpdate.c), against the scriptable server on loopback. Goal:
# at most 1.5 times its time and at most 4 MiB; exits 1 when either is missed.
#
#   bench/update_vs_static_c.sh [path/to/kestrune-update]
#
# Builds the C program with gcc -static. Peak memory comes from GNU time
# (/usr/bin/time), installed with apt-get when missing and run as root.
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
binary=$(realpath "${1:-$root/build/cli/kestrune-update}")
server_script=$root/tests/support/update_server.py
runs=50
most_ratio=1.5
most_kib=4096

for tool in python3 gcc; do
  command -v "$tool" >/dev/null || { echo "update_vs_static_c: $tool is needed" >&2; exit 2; }
done
[[ -x $binary ]] || { echo "update_vs_static_c: no program at $binary (build it first)" >&2; exit 2; }
if [[ ! -x /usr/bin/time ]]; then
  if [[ $EUID -eq 0 ]] && command -v apt-get >/dev/null; then
    apt-get install -y -qq time >/dev/null
  fi
  [[ -x /usr/bin/time ]] || { echo "update_vs_static_c: /usr/bin/time (GNU time) is needed" >&2; exit 2; }
fi

work=$(mktemp -d)
server_pid=
cleanup() {
  if [[ -n $server_pid ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  cd /
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

static=$work/static-update
gcc -O2 -static -o "$static" "$here/StaticUpdate.c"

# Answers at once and closes, so the figures are the clients' own cost.
cat >"$work/case.json" <<'JSON'
{"read": true, "then": "close", "pieces": [{"delay_ms": 0, "text":
 "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<HTML><HEAD>\r\n<TITLE>1015</TITLE>\r\n</HEAD><BODY>Updated successfully</BODY></HTML>\r\n"}]}
JSON
python3 "$server_script" --host 127.0.0.1 --port 0 --port-file "$work/port" \
  --case "$work/case.json" >/dev/null 2>"$work/server.log" &
server_pid=$!
for _ in $(seq 300); do
  [[ -s $work/port ]] && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.log" >&2; exit 2; }
  sleep 0.05
done
[[ -s $work/port ]] || { echo "update_vs_static_c: the server did not start" >&2; exit 2; }
port=$(<"$work/port")

# Both read their settings from the working directory; the command sends the
# first local address, the C program the same one.
mkdir "$work/run"
cd "$work/run"
printf 'username: alice\npassword: s3cret\nuseip#: 0\n' >morvath.ini
address=$("$binary" "127.0.0.1:$port" | sed -n 's/.*Running at: .* (\(.*\))$/\1/p')
[[ -n $address ]] || { echo "update_vs_static_c: the command ran no update" >&2; exit 1; }

run_update() { "$binary" "127.0.0.1:$port" >/dev/null; }
run_static() { "$static" 127.0.0.1 "$port" "$address" >/dev/null; }

# Microseconds one run of "$@" takes; the run must succeed.
time_us() {
  local start end
  start=$EPOCHREALTIME
  "$@" || { echo "update_vs_static_c: '$*' failed" >&2; exit 1; }
  end=$EPOCHREALTIME
  echo $((10#${end/./} - 10#${start/./}))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

peak_kib() {
  /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null
  tail -n 1 "$work/rss"
}

run_update
run_static
: >"$work/update.us"
: >"$work/static.us"
for _ in $(seq "$runs"); do
  time_us run_update >>"$work/update.us"
  time_us run_static >>"$work/static.us"
done

update_median=$(median <"$work/update.us")
static_median=$(median <"$work/static.us")
update_peak=$(peak_kib "$binary" "127.0.0.1:$port")
static_peak=$(peak_kib "$static" 127.0.0.1 "$port" "$address")
ratio=$(awk -v a="$update_median" -v b="$static_median" 'BEGIN { printf "%.2f", a / b }')

echo "runs each: $runs (interleaved)"
echo "kestrune-update loads: $(ldd "$binary" | awk '{ print $1 }' | tr '\n' ' ')"
echo "kestrune-update median: $(awk -v us="$update_median" 'BEGIN { printf "%.2f ms", us / 1000 }')"
echo "static C program median: $(awk -v us="$static_median" 'BEGIN { printf "%.2f ms", us / 1000 }')"
echo "ratio kestrune-update/static C: $ratio (goal at most $most_ratio)"
echo "kestrune-update peak resident: $update_peak KiB (goal at most $most_kib KiB)"
echo "static C program peak resident: $static_peak KiB"
awk -v r="$ratio" -v m="$most_ratio" 'BEGIN { exit !(r <= m) }' || { echo "MISSED: time"; exit 1; }
[[ $update_peak -le $most_kib ]] || { echo "MISSED: memory"; exit 1; }
echo "goals met"
