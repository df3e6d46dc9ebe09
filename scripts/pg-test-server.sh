#!/usr/bin/env bash
# Starts or stops a throwaway PostgreSQL server for the database tests.
#
#   pg-test-server.sh start DIR   initdb into a new temporary folder, start the
#                                 server on 127.0.0.1 at a free port, create the
#                                 database "linkvane_test" and write its URI to
#                                 DIR/server.uri (and the data folder to DIR/server.dir)
#   pg-test-server.sh start-tls DIR
#                                 the same, but the server takes TLS
#                                 connections only, with a certificate of its
#                                 own for localhost and 127.0.0.1 (its
#                                 authority in DIR/ca.pem), and a password
#                                 (scram-sha-256) for the user "postgres",
#                                 written as a password file line to DIR/pgpass
#   pg-test-server.sh stop DIR    stop that server and remove its folder
#
# PostgreSQL refuses to run as root: as root the server runs as the "postgres"
# system user. Any failure ends with a message and a non-zero exit status.
set -euo pipefail

action=${1:-}
state_dir=${2:-}
if [[ -z "$action" || -z "$state_dir" ]]; then
    echo "usage: $0 start|start-tls|stop DIR" >&2
    exit 2
fi

find_bin() {
    local dir
    if command -v pg_config >/dev/null 2>&1; then
        dir=$(pg_config --bindir)
        if [[ -x "$dir/initdb" ]]; then
            echo "$dir"
            return
        fi
    fi
    for dir in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
        if [[ -x "$dir/initdb" ]]; then
            echo "$dir"
            return
        fi
    done
    echo "pg-test-server: no PostgreSQL server binaries (initdb) found; install the postgresql package" >&2
    exit 1
}

as_server_user() {
    if [[ $(id -u) -eq 0 ]]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

stop_server() {
    local dir=$1
    if [[ -d "$dir/data" ]]; then
        as_server_user "$BIN/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
}

BIN=$(find_bin)
mkdir -p "$state_dir"
state_dir=$(cd "$state_dir" && pwd)

# TLS for the server in $1/data: an authority of its own (DIR/ca.pem), a
# server certificate for localhost and 127.0.0.1, connections over TLS only
# and by password.
make_tls() {
    local dir=$1 out=$2
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=linkvane test CA" \
        -keyout "$dir/ca.key" -out "$out/ca.pem" >/dev/null 2>&1
    openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
        -keyout "$dir/data/server.key" -out "$dir/server.csr" >/dev/null 2>&1
    printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >"$dir/san.ext"
    openssl x509 -req -in "$dir/server.csr" -CA "$out/ca.pem" -CAkey "$dir/ca.key" \
        -CAserial "$dir/ca.srl" -CAcreateserial -days 2 -extfile "$dir/san.ext" -out "$dir/data/server.crt" >/dev/null 2>&1
    chmod 600 "$dir/data/server.key"
    if [[ $(id -u) -eq 0 ]]; then
        chown postgres: "$dir/data/server.key" "$dir/data/server.crt"
    fi
    cat >>"$dir/data/postgresql.conf" <<'CONF'
ssl = on
ssl_cert_file = 'server.crt'
ssl_key_file = 'server.key'
password_encryption = 'scram-sha-256'
CONF
}

case "$action" in
start | start-tls)
    # A server left over from an interrupted run goes first.
    if [[ -f "$state_dir/server.dir" ]]; then
        stop_server "$(cat "$state_dir/server.dir")"
        rm -f "$state_dir/server.dir" "$state_dir/server.uri"
    fi
    dir=$(mktemp -d /tmp/linkvane-pg.XXXXXX)
    echo "$dir" >"$state_dir/server.dir"
    chmod 755 "$dir"
    if [[ $(id -u) -eq 0 ]]; then
        chown postgres: "$dir"
    fi
    if ! as_server_user "$BIN/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 --locale=C \
        --no-sync >"$dir/initdb.log" 2>&1; then
        cat "$dir/initdb.log" >&2
        echo "pg-test-server: initdb failed" >&2
        exit 1
    fi
    if [[ "$action" == start-tls ]]; then
        make_tls "$dir" "$state_dir"
    fi
    started=
    for attempt in 1 2 3; do
        port=$(free_port)
        if as_server_user "$BIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
            -o "-c listen_addresses=127.0.0.1 -p $port -k $dir -c fsync=off -c full_page_writes=off" \
            start >/dev/null 2>&1; then
            started=1
            break
        fi
    done
    if [[ -z "$started" ]]; then
        cat "$dir/server.log" >&2 || true
        echo "pg-test-server: the server did not start" >&2
        exit 1
    fi
    if [[ "$action" == start-tls ]]; then
        # The password is set over the socket, then only TLS with a
        # password lets anyone in.
        password=$(python3 -c 'import secrets; print(secrets.token_hex(12))')
        as_server_user "$BIN/psql" -h "$dir" -p "$port" -U postgres -d postgres -v ON_ERROR_STOP=1 \
            -q -c "ALTER USER postgres PASSWORD '$password'" -c "CREATE DATABASE linkvane_test" \
            >/dev/null
        printf 'hostssl all all 127.0.0.1/32 scram-sha-256\nhostssl all all ::1/128 scram-sha-256\n' \
            >"$dir/data/pg_hba.conf"
        as_server_user "$BIN/pg_ctl" -D "$dir/data" -w reload >/dev/null
        printf '*:%s:*:postgres:%s\n' "$port" "$password" >"$state_dir/pgpass"
        chmod 600 "$state_dir/pgpass"
        echo "postgresql://postgres@localhost:$port/linkvane_test" >"$state_dir/server.uri"
        echo "pg-test-server: started with TLS on 127.0.0.1:$port" >&2
        exit 0
    fi
    if ! "$BIN/psql" -h 127.0.0.1 -p "$port" -U postgres -d postgres -v ON_ERROR_STOP=1 -q \
        -c "CREATE DATABASE linkvane_test" >/dev/null; then
        echo "pg-test-server: cannot create the test database" >&2
        exit 1
    fi
    # The tables every test's link table shares (the host turns of a queue)
    # are made once here: tests that made them at the same moment would
    # collide in the catalog.
    here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
    if ! sed -n '/CREATE TABLE IF NOT EXISTS LinkHosts/,/);/p' "$here/../data/examples/links-postgresql.sql" |
        "$BIN/psql" -h 127.0.0.1 -p "$port" -U postgres -d linkvane_test -v ON_ERROR_STOP=1 -q             >/dev/null; then
        echo "pg-test-server: cannot create the shared tables" >&2
        exit 1
    fi
    echo "postgresql://postgres@127.0.0.1:$port/linkvane_test" >"$state_dir/server.uri"
    echo "pg-test-server: started on 127.0.0.1:$port" >&2
    ;;
stop)
    if [[ -f "$state_dir/server.dir" ]]; then
        stop_server "$(cat "$state_dir/server.dir")"
    fi
    rm -f "$state_dir/server.dir" "$state_dir/server.uri" "$state_dir/pgpass" "$state_dir/ca.pem"
    ;;
*)
    echo "usage: $0 start|start-tls|stop DIR" >&2
    exit 2
    ;;
esac
