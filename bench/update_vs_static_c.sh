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

bench_name=update_vs_static_c
# shellcheck source=bench/lib/update_bench.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/update_bench.sh"
runs=50
most_ratio=1.5
most_kib=4096

bench_need python3 gcc
bench_binary "${1:-}"

static=$work/static-update
gcc -O2 -static -o "$static" "$bench_here/StaticUpdate.c"

bench_start_server
bench_enter_run_directory
# The command sends the first local address, the C program the same one.
address=$("$binary" "127.0.0.1:$port" | sed -n 's/.*Running at: .* (\(.*\))$/\1/p')
[[ -n $address ]] || bench_fail 1 "the command ran no update"

run_update() { "$binary" "127.0.0.1:$port" >/dev/null; }
run_static() { "$static" 127.0.0.1 "$port" "$address" >/dev/null; }

time_interleaved "$runs" update=run_update static=run_static
update_median=$(median_us update)
static_median=$(median_us static)
update_peak=$(peak_kib "$binary" "127.0.0.1:$port")
static_peak=$(peak_kib "$static" 127.0.0.1 "$port" "$address")
ratio=$(awk -v a="$update_median" -v b="$static_median" 'BEGIN { printf "%.2f", a / b }')

echo "runs each: $runs (interleaved)"
echo "kestrune-update loads: $(ldd "$binary" | awk '{ print $1 }' | tr '\n' ' ')"
echo "kestrune-update median: $(as_ms "$update_median")"
echo "static C program median: $(as_ms "$static_median")"
echo "ratio kestrune-update/static C: $ratio (goal at most $most_ratio)"
echo "kestrune-update peak resident: $update_peak KiB (goal at most $most_kib KiB)"
echo "static C program peak resident: $static_peak KiB"
awk -v r="$ratio" -v m="$most_ratio" 'BEGIN { exit !(r <= m) }' || { echo "MISSED: time"; exit 1; }
[[ $update_peak -le $most_kib ]] || { echo "MISSED: memory"; exit 1; }
echo "goals met"
