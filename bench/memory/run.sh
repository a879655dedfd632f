#!/usr/bin/env bash
# The container's memory against a bare WebKitGTK window on the same page, in one run under Xvfb:
# the container on its demo application and bench_bare_window on the installed index.html from a
# plain HTTP server, in turns. Prints the PSS, USS and threads of every process of each tree,
# every round, and the median ratios with their range.
#   bench/memory/run.sh [build folder]      (ROUNDS=3, SECONDS_SETTLE=20, PORT=58941, PLAIN_PORT=58942)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../../build}" && pwd)"
# Both trees share one virtual display and one session bus.
if [ -z "${MEMORY_BENCH_DISPLAY:-}" ]; then
    exec env MEMORY_BENCH_DISPLAY=1 xvfb-run -a -s "-screen 0 1280x1024x24" \
        dbus-run-session -- "$0" "$build" 2> >(grep -v dbus-daemon >&2)
fi
rounds="${ROUNDS:-3}"
settle="${SECONDS_SETTLE:-20}"
port="${PORT:-58941}"
plain_port="${PLAIN_PORT:-58942}"
for program in "$build/tolbin" "$build/bench/bench_bare_window"; do
    [ -x "$program" ] || { echo "build $program first (cmake --build $build)" >&2; exit 1; }
done
command -v python3 >/dev/null || { echo "python3 is missing" >&2; exit 1; }

# shellcheck source=../scratch.sh
. "$here/../scratch.sh"

# The process and every process below it.
tree_of() {
    ps -e -o pid=,ppid= | awk -v root="$1" '
        { parent[$1] = $2 }
        END {
            print root
            do {
                grown = 0
                for (pid in parent) if (!(pid in seen) && (parent[pid] in seen || parent[pid] == root)) {
                    seen[pid] = 1; print pid; grown = 1
                }
            } while (grown)
        }'
}

# One line per process: PSS, USS (its private pages: what other processes mapping the same
# libraries cannot share, so it does not move with what else the machine runs), threads and
# command. The sums go to total_pss, total_uss (kB) and total_threads.
measure() {
    local label=$1 root=$2 pid pss uss threads name
    total_pss=0
    total_uss=0
    total_threads=0
    for pid in $(tree_of "$root"); do
        read -r pss uss < <(awk '/^Pss:/ { pss = $2 } /^Private_(Clean|Dirty):/ { uss += $2 }
                                 END { print pss, uss }' "/proc/$pid/smaps_rollup" 2>/dev/null) || continue
        [ -n "$pss" ] || continue
        threads=$(awk '/^Threads:/ { print $2 }' "/proc/$pid/status")
        name=$(tr '\0' ' ' <"/proc/$pid/cmdline" | cut -c1-60)
        printf '  %-9s %7d %8.1f MB PSS %8.1f MB USS %4d threads  %s\n' "$label" "$pid" \
            "$(awk "BEGIN { print $pss / 1024 }")" "$(awk "BEGIN { print $uss / 1024 }")" "$threads" "$name"
        total_pss=$((total_pss + pss))
        total_uss=$((total_uss + uss))
        total_threads=$((total_threads + threads))
    done
}

# Starts a program, lets it settle, prints its tree and ends it, leaving the sums as measure does.
measure_run() {
    local label=$1
    shift
    "$@" >"$work/$label.log" 2>&1 &
    local pid=$!
    pids+=("$pid")
    sleep "$settle"
    if ! kill -0 "$pid" 2>/dev/null || grep -q "cannot listen" "$work/$label.log"; then
        kill "$pid" 2>/dev/null || true
        echo "$label ended early or could not serve (a port in use? set PORT, PLAIN_PORT); its log:" >&2
        tail -n 20 "$work/$label.log" >&2
        exit 1
    fi
    measure "$label" "$pid"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
}

# A first start installs the demo application; every measured start finds it installed.
data="$work/data"
cache="$data/Documents/VantoroCache"
mkdir -p "$data"
"$build/tolbin" --data-dir "$data" --port "$port" >"$work/install.log" 2>&1 &
installing=$!
pids+=("$installing")
for _ in $(seq 600); do
    index="$(find "$cache" -path "$cache/demo.app/*/index.html" 2>/dev/null | head -n 1 || true)"
    [ -z "$index" ] || break
    sleep 0.1
done
kill "$installing"
wait "$installing" 2>/dev/null || true
[ -n "$index" ] || { echo "the container installed no demo page (log: $work/install.log)" >&2; exit 1; }

# The page the container shows, as installed, at the same path from a plain server.
python3 -m http.server --bind 127.0.0.1 --directory "$cache" "$plain_port" >/dev/null 2>&1 &
pids+=($!)
address="http://127.0.0.1:$plain_port/${index#"$cache"/}"
for _ in $(seq 100); do curl -sf -o /dev/null "$address" && break; sleep 0.1; done

# The two take turns, so that a busy spell of the machine does not weigh on one side only.
ratios=()
for round in $(seq "$rounds"); do
    measure_run container "$build/tolbin" --data-dir "$data" --port "$port"
    container="$total_pss $total_uss $total_threads"
    measure_run bare "$build/bench/bench_bare_window" "$address" 375 667
    row="$container $total_pss $total_uss $total_threads"
    echo "$round $row" | awk '{
        printf "round %d: container %.1f MB PSS %.1f MB USS %d threads, bare window %.1f MB PSS %.1f MB USS %d threads\n",
            $1, $2 / 1024, $3 / 1024, $4, $5 / 1024, $6 / 1024, $7
    }'
    ratios+=("$(echo "$row" | awk '{ printf "%.2f %.2f %.2f", $1 / $4, $2 / $5, $3 / $6 }')")
done
# The median and the range of one column of the rounds' ratios.
summarize() {
    printf '%s\n' "${ratios[@]}" | sort -n -k"$1","$1" | awk -v column="$1" -v name="$2" '{ v[NR] = $column } END {
        printf "ratio container / bare window, %s: %.2f (median of %d rounds; %.2f-%.2f)\n",
            name, v[int((NR + 1) / 2)], NR, v[1], v[NR]
    }'
}
summarize 1 PSS
summarize 2 USS
summarize 3 threads
