#!/usr/bin/env bash
# Runs one test that uses a host-wide resource (raw ICMP sockets, a fixed port,
# a fixed-name semaphore) apart from everything else on the host.
#
#   run_isolated.sh --probe            exit 0 when namespaces can be made here
#   run_isolated.sh command [args...]  runs the command isolated; its exit code
#
# The command gets network, IPC and mount namespaces of its own: only a loopback
# device (brought up), an empty /dev/shm (where the named semaphores live), so it
# meets no other test run, no other program's pings and no service of the host.
# As root the namespaces are made directly; otherwise through a user namespace
# where the kernel allows one. Where neither works, the command runs under a
# lock file shared by every checkout on the host, so isolated tests at least
# never overlap one another (CTest then also serialises them: RESOURCE_LOCK).
set -u

# The set-up inside the new namespaces; "$@" is the command.
inner='ip link set lo up && mount -t tmpfs -o mode=1777 tmpfs /dev/shm && exec "$@"'
namespaces=(--net --ipc --mount)

# Prints the unshare options that work here, or fails.
usable_unshare() {
    local extra
    for extra in "" "--user --map-root-user"; do
        # shellcheck disable=SC2086
        if unshare $extra "${namespaces[@]}" sh -c "$inner" probe true >/dev/null 2>&1; then
            echo "$extra"
            return 0
        fi
    done
    return 1
}

if [ "${1:-}" = --probe ]; then
    usable_unshare >/dev/null
    exit
fi
if [ $# -eq 0 ]; then
    echo "usage: $0 --probe | command [args...]" >&2
    exit 2
fi

if command -v unshare >/dev/null && extra=$(usable_unshare); then
    # shellcheck disable=SC2086
    exec unshare $extra "${namespaces[@]}" sh -c "$inner" isolated "$@"
fi

lock=${TREL_ISOLATED_LOCK:-/tmp/trel-isolated-tests.lock}
if command -v flock >/dev/null && (: >>"$lock") 2>/dev/null; then
    chmod a+rw "$lock" 2>/dev/null
    exec 9>>"$lock"
    flock 9
else
    echo "run_isolated.sh: no namespaces and no lock file $lock; running unprotected" >&2
fi
exec "$@"
