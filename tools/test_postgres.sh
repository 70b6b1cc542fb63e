#!/usr/bin/env bash
# A throwaway PostgreSQL server for the tests, on this machine only: its own
# data directory in a new temporary folder, a Unix socket in that folder and
# no TCP listener, trust authentication (only the folder's owner, and root,
# can reach the socket).
#
#   tools/test_postgres.sh start     starts one; prints its folder
#   tools/test_postgres.sh stop DIR  stops it and removes the folder
#
# The connection string for SERVICE_TEST_POSTGRES is in DIR/connection:
#   dir=$(tools/test_postgres.sh start)
#   export SERVICE_TEST_POSTGRES=$(cat "$dir/connection")
#   ...; tools/test_postgres.sh stop "$dir"
#
# initdb refuses to run as root, so as root the server runs as the
# unprivileged user "postgres" (the server package creates it), else
# "nobody".
set -euo pipefail

bin_dir() {
  local dir
  for dir in /usr/lib/postgresql/15/bin /usr/lib/postgresql/*/bin; do
    if [[ -x "$dir/initdb" && -x "$dir/pg_ctl" ]]; then
      echo "$dir"
      return
    fi
  done
  echo "test_postgres.sh: no PostgreSQL server found (apt-get install postgresql-15)" >&2
  exit 1
}

# Runs the rest of the line as the server's user.
as_owner() {
  if [[ "$(id -u)" -eq 0 ]]; then
    local user=postgres
    id -u "$user" >/dev/null 2>&1 || user=nobody
    setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups -- "$@"
  else
    "$@"
  fi
}

start() {
  local bin dir
  bin=$(bin_dir)
  dir=$(mktemp -d "${TMPDIR:-/tmp}/service-postgres.XXXXXX")
  mkdir "$dir/data" "$dir/socket"
  if [[ "$(id -u)" -eq 0 ]]; then
    local user=postgres
    id -u "$user" >/dev/null 2>&1 || user=nobody
    chown -R "$user" "$dir"
  fi
  chmod 700 "$dir" "$dir/socket"
  as_owner "$bin/initdb" --pgdata="$dir/data" --username=postgres --auth=trust \
    --encoding=UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 || {
    cat "$dir/initdb.log" >&2
    exit 1
  }
  # Writes are flushed as in production, so figures taken against it mean
  # something; only the listener and the socket's place differ.
  as_owner "$bin/pg_ctl" --pgdata="$dir/data" --log="$dir/server.log" --wait \
    --options="-c listen_addresses='' -c unix_socket_directories='$dir/socket' -c port=5432" \
    start >/dev/null || {
    cat "$dir/server.log" >&2
    exit 1
  }
  echo "host=$dir/socket port=5432 user=postgres dbname=postgres" >"$dir/connection"
  echo "$dir"
}

stop() {
  local dir=$1
  [[ -d "$dir/data" ]] || return 0
  as_owner "$(bin_dir)/pg_ctl" --pgdata="$dir/data" --mode=fast --wait stop >/dev/null 2>&1 || true
  rm -rf "$dir"
}

case "${1:-}" in
  start) start ;;
  stop) stop "${2:?usage: test_postgres.sh stop DIR}" ;;
  *)
    echo "usage: test_postgres.sh start | stop DIR" >&2
    exit 2
    ;;
esac
