# Sourced by the benchmarks: installs the peers they name and starts a loopback vsftpd for
# anonymous users with uploads on.
#
#   bench_install lftp vsftpd ...      installs what is missing (never starts a system server)
#   bench_vsftpd WORK ROOT [LOGFILE]   starts vsftpd serving ROOT (as root, for its chroot),
#                                      sets server_pid and port; the caller kills server_pid

bench_install() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    printf 'Installing: %s\n' "${missing[*]}" >&2
    # The vsftpd package starts a system-wide server on port 21 unless service starts are
    # denied; the benchmarks run their own.
    local policy=/usr/sbin/policy-rc.d made_policy=0
    if [ ! -e $policy ]; then
        printf '#!/bin/sh\nexit 101\n' >$policy && chmod 755 $policy && made_policy=1
    fi
    DEBIAN_FRONTEND=noninteractive apt-get update -q </dev/null >/dev/null
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        "${missing[@]}" </dev/null >/dev/null
    [ $made_policy = 1 ] && rm -f $policy
    return 0
}

bench_vsftpd() {
    local work=$1 root=$2 log=${3:-}
    [ "$(id -u)" -eq 0 ] || { echo "vsftpd needs root for its chroot" >&2; return 1; }
    mkdir -p "$work/empty"
    chown root "$root" "$work/empty"
    chmod 755 "$root" "$work/empty"
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
    local pasv_min=$((20000 + RANDOM % 20000)) xferlog=NO
    [ -n "$log" ] && xferlog=YES
    cat >"$work/vsftpd.conf" <<CONF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$port
background=NO
anonymous_enable=YES
local_enable=NO
no_anon_password=YES
anon_root=$root
ftp_username=ftp
write_enable=YES
anon_upload_enable=YES
anon_mkdir_write_enable=YES
anon_other_write_enable=YES
anon_world_readable_only=NO
anon_umask=022
port_enable=YES
connect_from_port_20=NO
pasv_enable=YES
pasv_address=127.0.0.1
pasv_min_port=$pasv_min
pasv_max_port=$((pasv_min + 400))
secure_chroot_dir=$work/empty
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
xferlog_enable=$xferlog
log_ftp_protocol=$xferlog
vsftpd_log_file=${log:-/dev/null}
dirmessage_enable=NO
use_localtime=NO
max_per_ip=0
max_clients=0
idle_session_timeout=120
data_connection_timeout=120
CONF
    vsftpd "$work/vsftpd.conf" &
    server_pid=$!
    local i
    for i in $(seq 100); do
        (exec 3<>/dev/tcp/127.0.0.1/"$port") 2>/dev/null && return 0
        kill -0 "$server_pid" 2>/dev/null || { echo "vsftpd did not start" >&2; return 1; }
        sleep 0.1
    done
    echo "vsftpd does not answer" >&2
    return 1
}
