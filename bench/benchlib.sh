# Shared parts of the whole-process benchmarks (sourced, not run): installing the peers,
# a loopback FTP server, timing commands, and figures that can be believed on a shared,
# noisy machine. The tools take turns round by round, the order rotating every round so
# that none always runs first (into a cold cache) or last; every figure is the median of
# the rounds with its minimum and maximum, and ratios are ratios of medians.
#
# The caller sets: name (for messages), work (a folder of its own).

say() { printf '%s\n' "$*" >&2; }
die() {
    say "$name: $*"
    exit 1
}

# shellcheck source=bench/vsftpd.sh
. "$(dirname "${BASH_SOURCE[0]}")/vsftpd.sh"

# bench_need PACKAGE...: installs the Debian packages that are missing (as root).
bench_need() {
    local p
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            [ "$(id -u)" -eq 0 ] || die "missing $*; run: sudo apt-get install -y $*"
            break
        fi
    done
    bench_install "$@"
}

# bench_server KIND ROOT: starts vsftpd or pyftpdlib on a free loopback port with anonymous
# log-in on ROOT (uploads into ROOT/up) and its transfer log in $work/transfer.log; sets
# server_pid, port, host, url, user, pass.
bench_server() {
    local kind=$1 root=$2
    user=anonymous
    pass=bench@example.invalid
    mkdir -p "$root/up"
    chmod 755 "$root"
    if [ "$kind" = vsftpd ]; then
        # Uploads go to up/, owned by the server's user (the vsftpd package makes "ftp").
        chown ftp "$root/up"
        bench_vsftpd "$work" "$root" "$work/transfer.log" || die "the vsftpd server did not start"
    else
        port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
        # pyftpdlib's anonymous user with write rights (-w) on root.
        # The system's Python, which has the Debian package (not a python3 earlier in PATH).
        /usr/bin/python3 -m pyftpdlib -i 127.0.0.1 -p "$port" -d "$root" -w >"$work/transfer.log" 2>&1 &
        server_pid=$!
        local _
        for _ in $(seq 100); do
            (exec 3<>/dev/tcp/127.0.0.1/"$port") 2>/dev/null && break
            kill -0 "$server_pid" 2>/dev/null || die "the pyftpdlib server did not start"
            sleep 0.1
        done
        (exec 3<>/dev/tcp/127.0.0.1/"$port") 2>/dev/null || die "pyftpdlib does not answer"
    fi
    host=127.0.0.1:$port
    url=ftp://127.0.0.1:$port
    say "Server: $kind on $host (pid $server_pid)"
}

bench_stop_server() {
    if [ -n "${server_pid:-}" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
        server_pid=
    fi
}

# bench_rotated ROUND ITEM...: the items, starting with item ROUND modulo their count.
bench_rotated() {
    local round=$1
    shift
    local n=$# i
    for ((i = 0; i < n; i++)); do
        local k=$(((round + i) % n + 1))
        printf '%s\n' "${!k}"
    done
}

# bench_timed NAME PREPARE COMMAND...: runs the shell text PREPARE, then COMMAND bounded by
# timeout(1), and appends its wall time and its user and system processor time (its own
# and its children's, to the microsecond) in seconds to the lists of NAME. The clock runs
# from the fork to the end of the command, so the timer's own start is not counted.
declare -A bench_wall bench_user bench_sys
bench_timed() {
    local label=$1 prepare=$2
    shift 2
    eval "$prepare"
    sync
    python3 -c '
import os, sys, time
out = sys.argv[1]
t0 = time.monotonic()
pid = os.fork()
if pid == 0:
    os.execvp(sys.argv[2], sys.argv[2:])
_, status, ru = os.wait4(pid, 0)
wall = time.monotonic() - t0
with open(out, "w") as f:
    f.write("%.4f %.4f %.4f\n" % (wall, ru.ru_utime, ru.ru_stime))
sys.exit(os.waitstatus_to_exitcode(status))
' "$work/$label.cpu" timeout 300 "$@" >"$work/$label.out" 2>"$work/$label.err" ||
        die "$label failed: $(tail -3 "$work/$label.err")"
    local wall u s
    read -r wall u s <"$work/$label.cpu"
    say "  $label: $wall s (user $u s, system $s s)"
    bench_wall[$label]="${bench_wall[$label]:-} $wall"
    bench_user[$label]="${bench_user[$label]:-} $u"
    bench_sys[$label]="${bench_sys[$label]:-} $s"
}

# bench_median VALUES...: "median min max".
bench_median() {
    printf '%s\n' "$@" | sort -g | awk 'NF { v[++n] = $1 } END {
        if (!n) { print "0 0 0"; exit }
        m = n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
        printf "%.4f %.4f %.4f\n", m, v[1], v[n] }'
}

# bench_row TITLE OURS PEER GOAL: one line of the report for two measures of bench_timed:
# the medians of the wall times with their ranges, the ratio of the medians against the
# goal (0: none), and each side's median processor time (user + system).
bench_row() {
    local title=$1 ours=$2 peer=$3 goal=$4
    local ow pw oc pc
    ow=$(bench_median ${bench_wall[$ours]})
    pw=$(bench_median ${bench_wall[$peer]})
    oc=$(bench_cpu "$ours")
    pc=$(bench_cpu "$peer")
    awk -v n="$title" -v a="$ow" -v b="$pw" -v g="$goal" -v oc="$oc" -v pc="$pc" 'BEGIN {
        split(a, x, " "); split(b, y, " "); split(oc, c, " "); split(pc, d, " ")
        r = y[1] > 0 ? x[1] / y[1] : 0
        verdict = g > 0 ? sprintf("goal <= %.2f x %s", g, r <= g ? "met" : "MISSED") : ""
        printf "%-27s %7.3f s (%.3f-%.3f) %7.3f s (%.3f-%.3f) %5.2f x  %s\n", n, x[1], x[2],
            x[3], y[1], y[2], y[3], r, verdict
        printf "%-27s   cpu %.3f s (user %.3f)       cpu %.3f s (user %.3f)\n", "", c[1], c[2],
            d[1], d[2]
    }'
}

# bench_cpu NAME: "user+system user" medians in seconds.
bench_cpu() {
    local total=() u s i
    read -r -a u <<<"${bench_user[$1]}"
    read -r -a s <<<"${bench_sys[$1]}"
    for i in "${!u[@]}"; do
        total+=("$(awk -v a="${u[$i]}" -v b="${s[$i]}" 'BEGIN { print a + b }')")
    done
    printf '%s %s\n' "$(bench_median "${total[@]}" | cut -d' ' -f1)" \
        "$(bench_median "${u[@]}" | cut -d' ' -f1)"
}
