# shellcheck shell=bash
# What the benchmarks that time single runs of the headless command share:
# the checks for their tools, a work directory removed at exit, the
# scriptable server answering at once on loopback (over TLS when asked),
# a directory holding the settings the command reads, and the timing,
# median and peak-memory helpers. Sourced by bench/update_vs_curl.sh and
# bench/update_vs_static_c.sh, after they set `bench_name` for messages.

bench_here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench_root=$(dirname "$bench_here")
bench_server_script=$bench_root/tests/support/update_server.py

bench_fail() {
  echo "$bench_name: $2" >&2
  exit "$1"
}

# Checks that each tool is there, and GNU time (/usr/bin/time; bash's
# keyword cannot report memory), installing Debian's "time" package when run
# as root.
bench_need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || bench_fail 2 "$tool is needed"
  done
  if [[ ! -x /usr/bin/time ]]; then
    if [[ $EUID -eq 0 ]] && command -v apt-get >/dev/null; then
      apt-get install -y -qq time >/dev/null
    fi
    [[ -x /usr/bin/time ]] || bench_fail 2 "/usr/bin/time (GNU time) is needed"
  fi
}

# The command to measure: the path given, or the default build's.
bench_binary() {
  binary=$(realpath "${1:-$bench_root/build/cli/kestrune-update}")
  [[ -x $binary ]] || bench_fail 2 "no program at $binary (build it first)"
}

work=$(mktemp -d)
bench_server_pid=
bench_cleanup() {
  if [[ -n $bench_server_pid ]]; then
    kill "$bench_server_pid" 2>/dev/null || true
    wait "$bench_server_pid" 2>/dev/null || true
  fi
  cd /
  rm -rf "$work"
}
trap bench_cleanup EXIT
trap 'exit 130' INT TERM

# A CA made for the run and a certificate from it for "localhost", in
# $work/ca.pem and $work/server.{pem,key}.
bench_make_certificates() {
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/ca.key" -out "$work/ca.pem" \
    -days 2 -subj "/CN=Bench CA" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -keyout "$work/server.key" -out "$work/server.csr" \
    -subj "/CN=localhost" 2>/dev/null
  printf 'subjectAltName=DNS:localhost\n' >"$work/server.ext"
  openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" \
    -CAcreateserial -days 1 -extfile "$work/server.ext" -out "$work/server.pem" 2>/dev/null
}

# Starts the server with the server's own options given (TLS), answering
# every request at once and closing, so the figures are the clients' own
# cost; sets `port`.
bench_start_server() {
  cat >"$work/case.json" <<'JSON'
{"read": true, "then": "close", "pieces": [{"delay_ms": 0, "text":
 "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<HTML><HEAD>\r\n<TITLE>1015</TITLE>\r\n</HEAD><BODY>Updated successfully</BODY></HTML>\r\n"}]}
JSON
  python3 "$bench_server_script" --host 127.0.0.1 --port 0 --port-file "$work/port" "$@" \
    --case "$work/case.json" >/dev/null 2>"$work/server.log" &
  bench_server_pid=$!
  for _ in $(seq 300); do
    [[ -s $work/port ]] && break
    kill -0 "$bench_server_pid" 2>/dev/null || { cat "$work/server.log" >&2; exit 2; }
    sleep 0.05
  done
  [[ -s $work/port ]] || bench_fail 2 "the server did not start"
  port=$(<"$work/port")
}

# The command reads its settings from the working directory: a directory
# of the run's own, which becomes the current one.
bench_enter_run_directory() {
  mkdir "$work/run"
  cd "$work/run" || exit 2
  printf 'username: alice\npassword: s3cret\nuseip#: 0\n' >morvath.ini
}

# Microseconds one run of "$@" takes; the run must succeed.
time_us() {
  local start end
  start=$EPOCHREALTIME
  "$@" || bench_fail 1 "'$*' failed"
  end=$EPOCHREALTIME
  echo $((10#${end/./} - 10#${start/./}))
}

# Times `runs` runs of each command, in turn, into $work/NAME.us: "NAME=COMMAND"
# pairs, COMMAND one word (a function). One of each runs first, untimed, so
# that none pays for a cold cache in the figures.
time_interleaved() {
  local runs=$1 pair
  shift
  for pair in "$@"; do
    ${pair#*=}
    : >"$work/${pair%%=*}.us"
  done
  for _ in $(seq "$runs"); do
    for pair in "$@"; do
      time_us "${pair#*=}" >>"$work/${pair%%=*}.us"
    done
  done
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# The median of NAME's times in microseconds, and microseconds as a person reads them.
median_us() { median <"$work/$1.us"; }
as_ms() { awk -v us="$1" 'BEGIN { printf "%.2f ms", us / 1000 }'; }

# Peak resident set in KiB of one run of "$@", from GNU time.
peak_kib() {
  /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null
  tail -n 1 "$work/rss"
}
