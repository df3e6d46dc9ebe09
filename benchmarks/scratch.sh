# Sourced by the comparison scripts: a scratch folder, $work, and the
# servers they start in the background, both gone when the script exits.
#   server_started PID PORT_FILE   notes the server and waits until it has
#                                  written its port to PORT_FILE
work=$(mktemp -d)
servers=""
cleanup() {
    for pid in $servers; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
server_started() {
    servers="$servers $1"
    while [ ! -s "$2" ]; do sleep 0.1; done
}
