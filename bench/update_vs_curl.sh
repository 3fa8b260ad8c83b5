#!/usr/bin/env bash
# How long one update run takes next to curl making the same request, and how
# much memory each needs, against the scriptable server on loopback.
#
#   bench/update_vs_curl.sh [--https] [path/to/kestrune-update]
#
# With --https both go over TLS to the same server, speaking TLS with a
# certificate from a CA made for the run (openssl), which both trust through
# that file alone: curl's --cacert, the command's SSL_CERT_FILE.
#
# Builds nothing. Needs python3 and curl (and openssl for --https); peak memory comes from GNU time
# (/usr/bin/time), installed with apt-get when missing and run as root.
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
https=
if [[ ${1:-} == --https ]]; then
  https=yes
  shift
fi
binary=$(realpath "${1:-$root/build/cli/kestrune-update}")
server_script=$root/tests/support/update_server.py
runs=30

for tool in python3 curl; do
  command -v "$tool" >/dev/null || { echo "update_vs_curl: $tool is needed" >&2; exit 2; }
done
[[ -x $binary ]] || { echo "update_vs_curl: no program at $binary (build it first)" >&2; exit 2; }
if [[ ! -x /usr/bin/time ]]; then
  # Debian's "time" package is GNU time; bash's keyword cannot report memory.
  if [[ $EUID -eq 0 ]] && command -v apt-get >/dev/null; then
    apt-get install -y -qq time >/dev/null
  fi
  [[ -x /usr/bin/time ]] || { echo "update_vs_curl: /usr/bin/time (GNU time) is needed" >&2; exit 2; }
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

# Answers at once and closes, so the figures are the clients' own cost.
cat >"$work/case.json" <<'EOF'
{"read": true, "then": "close", "pieces": [{"delay_ms": 0, "text":
 "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<HTML><HEAD>\r\n<TITLE>1015</TITLE>\r\n</HEAD><BODY>Updated successfully</BODY></HTML>\r\n"}]}
EOF
tls=()
if [[ -n $https ]]; then
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/ca.key" -out "$work/ca.pem" \
    -days 2 -subj "/CN=Bench CA" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -keyout "$work/server.key" -out "$work/server.csr" \
    -subj "/CN=localhost" 2>/dev/null
  printf 'subjectAltName=DNS:localhost\n' >"$work/server.ext"
  openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" \
    -CAcreateserial -days 1 -extfile "$work/server.ext" -out "$work/server.pem" 2>/dev/null
  tls=(--tls-cert "$work/server.pem" --tls-key "$work/server.key")
fi
python3 "$server_script" --host 127.0.0.1 --port 0 --port-file "$work/port" "${tls[@]}" \
  --case "$work/case.json" >/dev/null 2>"$work/server.log" &
server_pid=$!
for _ in $(seq 300); do
  [[ -s $work/port ]] && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.log" >&2; exit 2; }
  sleep 0.05
done
[[ -s $work/port ]] || { echo "update_vs_curl: the server did not start" >&2; exit 2; }
port=$(<"$work/port")

# The command reads its settings from the working directory.
mkdir "$work/run"
cd "$work/run"
printf 'username: alice\npassword: s3cret\nuseip#: 0\n' >morvath.ini
query="cgi-bin/cgi_updateip.exe?username=alice&password=s3cret&ipaddress=192.0.2.1"
if [[ -n $https ]]; then
  # The same trust as curl's: the one CA file, through OpenSSL's convention
  # (a cafile would add it to the whole system store, which curl does not read here).
  export SSL_CERT_FILE=$work/ca.pem
  server="https://localhost:$port"
  url="$server/$query"
  curl_options=(--cacert "$work/ca.pem")
else
  server="127.0.0.1:$port"
  url="http://$server/$query"
  curl_options=()
fi

run_update() { "$binary" "$server" | grep 'Server returned "Updated successfully"' >/dev/null; }
run_curl() { curl -s -o /dev/null "${curl_options[@]}" "$url"; }

# Microseconds one run of "$@" takes; the run must succeed.
time_us() {
  local start end
  start=$EPOCHREALTIME
  "$@" || { echo "update_vs_curl: '$*' failed" >&2; exit 1; }
  end=$EPOCHREALTIME
  echo $((10#${end/./} - 10#${start/./}))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# Peak resident set in KiB of one run of "$@", from GNU time.
peak_kib() {
  /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null
  tail -n 1 "$work/rss"
}

# One of each first, so neither pays for a cold cache in the figures.
run_update
run_curl

: >"$work/update.us"
: >"$work/curl.us"
for _ in $(seq "$runs"); do
  time_us run_update >>"$work/update.us"
  time_us run_curl >>"$work/curl.us"
done

update_median=$(median <"$work/update.us")
curl_median=$(median <"$work/curl.us")
update_peak=$(peak_kib "$binary" "$server")
curl_peak=$(peak_kib curl -s -o /dev/null "${curl_options[@]}" "$url")

if [[ -n $https ]]; then echo "over: HTTPS (TLS)"; else echo "over: plain HTTP"; fi
echo "runs each: $runs (interleaved)"
echo "kestrune-update median: $(awk -v us="$update_median" 'BEGIN { printf "%.2f ms", us / 1000 }')"
echo "curl median: $(awk -v us="$curl_median" 'BEGIN { printf "%.2f ms", us / 1000 }')"
echo "ratio kestrune-update/curl: $(awk -v a="$update_median" -v b="$curl_median" 'BEGIN { printf "%.2f", a / b }')"
echo "kestrune-update peak resident: $update_peak KiB"
echo "curl peak resident: $curl_peak KiB"
