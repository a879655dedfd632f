#!/usr/bin/env bash
# Loads the container's local server and nginx, serving the same folder on loopback ports,
# with wrk at 4 and 64 connections in alternating rounds, and prints both sets of figures and
# their ratios.
#   bench/localserver/run.sh [build folder]      (ROUNDS=5, DURATION=2s, OURS_PORT, NGINX_PORT)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build}"
serve="$build/bench/bench_localserver_serve"
duration="${DURATION:-2s}"
rounds="${ROUNDS:-5}"
ours_port="${OURS_PORT:-58901}"
nginx_port="${NGINX_PORT:-58902}"
for tool in wrk nginx; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps)" >&2; exit 1; }
done
[ -x "$serve" ] || { echo "build $serve first (cmake --build $build)" >&2; exit 1; }

# shellcheck source=../scratch.sh
. "$here/../scratch.sh"

# One application release folder with a small script and a large media file.
root="$work/root"
mkdir -p "$root/A/R"
head -c 2048 /dev/urandom >"$root/A/R/small.js"
head -c 1048576 /dev/urandom >"$root/A/R/large.mp3"

# nginx as the current user, everything it writes kept in the work folder, configured like our
# server: loopback only, sendfile, idle connections closed after 30 s, no access log, no
# compression. nginx closes a connection after 1000 requests (ours does not), a reconnect per
# thousand that costs it little.
sed -e "s|@WORK@|$work|g" -e "s|@ROOT@|$root|g" -e "s|@PORT@|$nginx_port|g" \
    -e "s|@USER@|$(id -un) $(id -gn)|g" "$here/nginx.conf.in" >"$work/nginx.conf"
nginx -e "$work/error.log" -p "$work" -c "$work/nginx.conf" &
pids+=($!)
"$serve" "$root" "$ours_port" >"$work/serve.log" &
pids+=($!)

wait_for() {
    for _ in $(seq 100); do
        curl -sf -o /dev/null "http://127.0.0.1:$1/A/R/small.js" && return 0
        sleep 0.1
    done
    echo "nothing answers on port $1" >&2
    cat "$work/error.log" "$work/serve.log" >&2 2>/dev/null || true
    exit 1
}
wait_for "$ours_port"
wait_for "$nginx_port"

# "Requests/sec" and the 50/90/99 % latencies (in ms) of one wrk run.
measure() {
    local port=$1 connections=$2 file=$3 threads
    threads=$(( connections < $(nproc) ? connections : $(nproc) ))
    wrk -t"$threads" -c"$connections" -d"$duration" --latency "http://127.0.0.1:$port/A/R/$file" |
        awk '
            function ms(v) {
                if (v ~ /us$/) return substr(v, 1, length(v) - 2) / 1000
                if (v ~ /ms$/) return substr(v, 1, length(v) - 2) + 0
                if (v ~ /s$/) return substr(v, 1, length(v) - 1) * 1000
                return v
            }
            $1 == "50%" { p50 = ms($2) } $1 == "90%" { p90 = ms($2) } $1 == "99%" { p99 = ms($2) }
            $1 == "Requests/sec:" { rps = $2 }
            /Non-2xx|Socket errors/ { errors = errors " " $0 }
            END { printf "%s %s %s %s%s\n", rps, p50, p90, p99, (errors ? " #" errors : "") }'
}

# The median of each column of the rounds' figures, then the median and range of the two
# ratios (req/s and p99, ours / nginx) over the rounds.
summarize() {
    awk '{ for (i = 1; i <= 8; i++) v[i, NR] = $i; rps[NR] = $1 / $5; p99[NR] = $4 / $8 }
        function median(a, n,   i, j, t, s) {
            for (i = 1; i <= n; i++) s[i] = a[i]
            for (i = 2; i <= n; i++) for (j = i; j > 1 && s[j - 1] > s[j]; j--) { t = s[j]; s[j] = s[j - 1]; s[j - 1] = t }
            lo = s[1]; hi = s[n]
            return n % 2 ? s[(n + 1) / 2] : (s[n / 2] + s[n / 2 + 1]) / 2
        }
        END {
            for (i = 1; i <= 8; i++) { for (r = 1; r <= NR; r++) c[r] = v[i, r]; m[i] = median(c, NR) }
            r1 = median(rps, NR); r1lo = lo; r1hi = hi
            r2 = median(p99, NR)
            printf "%12.0f %8.2f %8.2f %8.2f | %12.0f %8.2f %8.2f %8.2f | %5.2f %4.2f-%4.2f | %5.2f %4.2f-%4.2f\n",
                m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], r1, r1lo, r1hi, r2, lo, hi
        }'
}

# Each size and load runs in rounds in which the two servers take turns, each round begun by
# the other one, so that a busy spell of the machine does not weigh on one side only.
echo "$rounds rounds of $duration a server for each line; medians of the rounds"
printf '%-10s %5s | %12s %8s %8s %8s | %12s %8s %8s %8s | %16s | %16s\n' \
    file conns "ours req/s" "p50 ms" "p90 ms" "p99 ms" "nginx req/s" "p50 ms" "p90 ms" "p99 ms" \
    "req/s x (range)" "p99 x (range)"
for file in small.js large.mp3; do
    for connections in 4 64; do
        errors=""
        for round in $(seq "$rounds"); do
            if [ $((round % 2)) -eq 1 ]; then
                ours="$(measure "$ours_port" "$connections" "$file")"
                nginx="$(measure "$nginx_port" "$connections" "$file")"
            else
                nginx="$(measure "$nginx_port" "$connections" "$file")"
                ours="$(measure "$ours_port" "$connections" "$file")"
            fi
            read -r o_rps o_50 o_90 o_99 o_err <<<"$ours"
            read -r n_rps n_50 n_90 n_99 n_err <<<"$nginx"
            echo "$o_rps $o_50 $o_90 $o_99 $n_rps $n_50 $n_90 $n_99" >>"$work/rounds-$file-$connections"
            [ -z "$o_err$n_err" ] || errors="$errors  errors: ours${o_err:- none}; nginx${n_err:- none}\n"
        done
        printf '%-10s %5d | %s\n' "$file" "$connections" "$(summarize <"$work/rounds-$file-$connections")"
        [ -z "$errors" ] || printf '%b' "$errors"
    done
done
echo "req/s x: ours / nginx (above 1: ours faster); p99 x: ours / nginx (below 1: ours faster)"
