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

bench_name=update_vs_curl
# shellcheck source=bench/lib/update_bench.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/update_bench.sh"
https=
if [[ ${1:-} == --https ]]; then
  https=yes
  shift
fi
runs=30

bench_need python3 curl
bench_binary "${1:-}"

tls=()
if [[ -n $https ]]; then
  bench_make_certificates
  tls=(--tls-cert "$work/server.pem" --tls-key "$work/server.key")
fi
bench_start_server "${tls[@]}"
bench_enter_run_directory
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

time_interleaved "$runs" update=run_update curl=run_curl
update_median=$(median_us update)
curl_median=$(median_us curl)
update_peak=$(peak_kib "$binary" "$server")
curl_peak=$(peak_kib curl -s -o /dev/null "${curl_options[@]}" "$url")

if [[ -n $https ]]; then echo "over: HTTPS (TLS)"; else echo "over: plain HTTP"; fi
echo "runs each: $runs (interleaved)"
echo "kestrune-update median: $(as_ms "$update_median")"
echo "curl median: $(as_ms "$curl_median")"
echo "ratio kestrune-update/curl: $(awk -v a="$update_median" -v b="$curl_median" 'BEGIN { printf "%.2f", a / b }')"
echo "kestrune-update peak resident: $update_peak KiB"
echo "curl peak resident: $curl_peak KiB"
