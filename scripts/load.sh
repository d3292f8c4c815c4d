#!/usr/bin/env bash
# Loopback load: builds Release, starts zerira-host on 127.0.0.1 (a port the host picks) with the
# module, the real user database in a temporary shared directory and one user made by qvauth,
# then measures
#   (a) wrk on a permission-checked Basic route with 1, 16 and 64 connections: requests/s,
#       latency p50/p99, non-2xx responses and socket errors (both must be 0);
#   (b) whole SRP logins with 1, 16 and 64 concurrent clients (bench/login_load): logins/s,
#       p50/p99 and errors (must be 0);
# and finally stops the host with SIGTERM, which must exit 0. Every run is bounded in time (and
# the logins in count); nothing leaves loopback. Exits non-zero when a check fails.
#   BUILD_DIR    build folder (default: build-release)
#   DURATION     seconds of each run (default: 10)
#   LOGIN_LIMIT  most logins of one run (default: 100000)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_packages wrk

build=${BUILD_DIR:-build-release}
duration=${DURATION:-10}
login_limit=${LOGIN_LIMIT:-100000}
levels="1 16 64"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZERIRA_WERROR=ON >/dev/null
cmake --build "$build" -j 8 --target zerira-host mod_zerira qvauth_lib qvauth_command login_load \
  >/dev/null
root=$(cd "$build" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/zerira-load-XXXXXX")
host_pid=""
cleanup() {
  if [ -n "$host_pid" ] && kill -0 "$host_pid" 2>/dev/null; then
    kill -TERM "$host_pid" 2>/dev/null || true
    wait "$host_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The shared directory: the built libqvauth.so and a database with one user, who holds the
# permission the Basic route requires.
user=loaduser
password=load-password
mkdir -p "$work/shared/ZERira" "$work/docs/basic"
ln -s "$root/share/ZERira/libqvauth.so" "$work/shared/ZERira/libqvauth.so"
export QVAUTH_DB="$work/shared/ZERira/users.db"
echo "$password" | setsid "$root/bin/qvauth" --password-stdin user add "$user" >/dev/null
"$root/bin/qvauth" user grant "$user" view >/dev/null
unset QVAUTH_DB
echo "hello" >"$work/docs/basic/index.html"

cat >"$work/host.conf" <<EOF
ErrorLog $work/error.log level=1
Listen 127.0.0.1:0
Documents $work/docs
LoadModule zeRiraModule $root/lib/libmod_zerira.so
AddHandler zeRiraHandler
<Route ^/basic/>
  AuthType basic ZERira
  AuthStore ZERira
  QV.Auth.Require permission view
  SetHandler zeRiraPermHandler
</Route>
EOF

QVSHAREDDIR="$work/shared" "$root/bin/zerira-host" -c "$work/host.conf" 2>"$work/host.stderr" &
host_pid=$!
port=""
for _ in $(seq 200); do
  port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' "$work/error.log" \
    2>/dev/null | head -n 1 || true)
  [ -n "$port" ] && break
  kill -0 "$host_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "zerira-host did not start:" >&2
  cat "$work/host.stderr" "$work/error.log" >&2 2>/dev/null || true
  exit 1
fi
base="http://127.0.0.1:$port"
authorization="Authorization: Basic $(printf '%s:%s' "$user" "$password" | base64)"
status=$(curl -s -o /dev/null -w '%{http_code}' -H "$authorization" "$base/basic/index.html")
if [ "$status" != 200 ]; then
  echo "the Basic route answered $status, not 200" >&2
  exit 1
fi
echo "zerira-host on $base (pid $host_pid); runs of ${duration} s; $(nproc) CPUs"
failed=0

# wrk prints latencies as 1.23ms, 456.78us or 1.02s; gives milliseconds.
to_ms() {
  awk -v v="$1" 'BEGIN {
    if (v ~ /us$/) { sub(/us$/, "", v); printf "%.3f", v / 1000 }
    else if (v ~ /ms$/) { sub(/ms$/, "", v); printf "%.3f", v }
    else if (v ~ /s$/) { sub(/s$/, "", v); printf "%.3f", v * 1000 }
    else printf "%s", v }'
}

echo
echo "(a) Basic route with the permission check, wrk"
echo
echo "| connections | requests/s | p50 ms | p99 ms | requests | non-2xx | socket errors |"
echo "|---:|---:|---:|---:|---:|---:|---:|"
for connections in $levels; do
  threads=$((connections < 8 ? connections : 8))
  out=$(wrk -t "$threads" -c "$connections" -d "${duration}s" --timeout 10s --latency \
    -H "$authorization" "$base/basic/index.html")
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  p50=$(to_ms "$(awk '$1 == "50%" {print $2}' <<<"$out")")
  p99=$(to_ms "$(awk '$1 == "99%" {print $2}' <<<"$out")")
  total=$(awk '/requests in/ {print $1}' <<<"$out")
  non2xx=$(awk '/Non-2xx or 3xx responses:/ {print $5}' <<<"$out")
  non2xx=${non2xx:-0}
  sockets=$(awk '/Socket errors:/ {
    s = 0; for (i = 3; i <= NF; i++) if ($i ~ /^[0-9]+,?$/) s += $i; print s }' <<<"$out")
  sockets=${sockets:-0}
  echo "| $connections | $rps | $p50 | $p99 | $total | $non2xx | $sockets |"
  if [ "$non2xx" != 0 ] || [ "$sockets" != 0 ]; then failed=1; fi
done

echo
echo "(b) whole SRP logins (/login, both requests, a fresh client each), bench/login_load"
echo
echo "| clients | logins/s | p50 ms | p99 ms | logins | errors |"
echo "|---:|---:|---:|---:|---:|---:|"
for clients in $levels; do
  if line=$("$root/bench/login_load" "$base" "$user" "$password" "$clients" "$duration" \
    "$login_limit" 2>"$work/login.stderr"); then :; else failed=1; fi
  read -r c logins errors rate p50 p99 <<<"$line"
  echo "| $c | $rate | $p50 | $p99 | $logins | $errors |"
  if [ "${errors:-1}" != 0 ]; then
    failed=1
    cat "$work/login.stderr" >&2
  fi
done

echo
kill -TERM "$host_pid"
if wait "$host_pid"; then rc=0; else rc=$?; fi
host_pid=""
echo "zerira-host stopped by SIGTERM, exit status $rc"
if [ "$rc" != 0 ]; then
  failed=1
  cat "$work/host.stderr" >&2
fi
if [ "$failed" != 0 ]; then
  echo "load: FAILED (see above)" >&2
  exit 1
fi
echo "load: all checks passed"
