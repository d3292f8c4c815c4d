#!/usr/bin/env bash
# Checks the README's run command: starts scripts/run.sh on a free loopback port with a run
# directory of its own, waits for the port, logs in with zerira-login and with curl (Basic and
# Digest), checks the refusals, stops it with SIGTERM and checks that it exited 0; then starts
# it a second time and checks that the database and the demo password were kept.
#   BUILD_DIR  build folder given to run.sh (default: build-release)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_packages

build=${BUILD_DIR:-build-release}
run_dir=$(mktemp -d "${TMPDIR:-/tmp}/zerira-run-check-XXXXXX")
password="demo pw $RANDOM$RANDOM"
pid=

cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid"
    wait "$pid" || true
  fi
  rm -rf "$run_dir"
}
trap cleanup EXIT

fail() {
  echo "run-check: $*" >&2
  for log in "$run_dir"/start*.log; do
    [ -e "$log" ] && { echo "--- $log" >&2; tail -n 40 "$log" >&2; }
  done
  exit 1
}

# A port on 127.0.0.1 that nothing answers on.
free_port() {
  local p i
  for i in $(seq 1 50); do
    p=$((20000 + (RANDOM * 32768 + RANDOM) % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
      echo "$p"
      return 0
    fi
  done
  return 1
}

port=$(free_port) || fail "no free port found"
# A space in the run directory's path checks the script's quoting.
site="$run_dir/run site"
base=http://127.0.0.1:$port

# Starts run.sh in the background (it becomes zerira-host) and waits until the site answers;
# the first start also builds, so the wait is long.
start() {
  local log=$run_dir/start$1.log
  shift
  env "$@" ZERIRA_PORT="$port" ZERIRA_RUN_DIR="$site" BUILD_DIR="$build" \
    bash scripts/run.sh >"$log" 2>&1 &
  pid=$!
  local waited=0
  until curl -fsS -o /dev/null --max-time 5 "$base/" 2>/dev/null; do
    kill -0 "$pid" 2>/dev/null || fail "run.sh ended before the site answered"
    [ "$waited" -lt 3600 ] || fail "the site did not answer within an hour"
    sleep 1
    waited=$((waited + 1))
  done
}

stop() {
  kill -TERM "$pid"
  local rc=0
  wait "$pid" || rc=$?
  pid=
  [ "$rc" -eq 0 ] || fail "zerira-host exited $rc on SIGTERM"
}

status_of() { curl -s -o /dev/null -w '%{http_code}' --max-time 30 "$@"; }

expect_status() {
  local want=$1 got
  shift
  got=$(status_of "$@")
  [ "$got" = "$want" ] || fail "curl $* answered $got, expected $want"
}

login_with_zerira_login() {
  printf '%s\n' "$1" | "$build/bin/zerira-login" --password-stdin "$base" demo
}

start 1 ZERIRA_DEMO_PASSWORD="$password"
grep -q 'with the user "demo"' "$run_dir/start1.log" || fail "the first start made no database"
grep -q "$password" "$run_dir/start1.log" && fail "a given password was printed"
# The database and the run directory are the user's alone; the server's environment holds no
# password.
for made in "$site" "$site/share/ZERira/users.db" "$site/zerira.conf"; do
  mode=$(stat -c %a "$made")
  case $mode in *00) ;; *) fail "$made has mode $mode, readable by others" ;; esac
done
if tr '\0' '\n' <"/proc/$pid/environ" | grep -q "^ZERIRA_DEMO_PASSWORD="; then
  fail "the server's environment holds the demo password"
fi

curl -fsS --max-time 30 "$base/" | grep -q 'ZERira sample site' || fail "no sample index page"
expect_status 403 "$base/login"
curl -s --max-time 30 "$base/login" | grep -q 'src="/srp-login.js"' || fail "no login page"

expect_status 401 "$base/private/"
expect_status 200 -u "demo:$password" "$base/private/"
expect_status 401 -u "demo:wrong" "$base/private/"
expect_status 200 --digest -u "demo:$password" "$base/digest/"
expect_status 401 --digest -u "demo:wrong" "$base/digest/"
expect_status 200 -u "demo:$password" "$base/reports/"
expect_status 401 -u "demo:$password" -X POST -d x=1 "$base/reports/"

out=$(login_with_zerira_login "$password") || fail "zerira-login refused the right password"
case $out in *"<?xml"*demo*) ;; *) fail "zerira-login printed no user description: $out" ;; esac
if login_with_zerira_login "wrong" >/dev/null 2>&1; then
  fail "zerira-login accepted a wrong password"
fi
# The command the script shows for listing the users runs as shown.
shown=$(grep -m1 'qvauth list$' "$run_dir/start1.log") || fail "no qvauth command shown"
(eval "$shown") | grep -q demo || fail "the shown command does not list demo: $shown"
stop

# A second start keeps the database: the password given at the first still works.
start 2
grep -q 'Using the user database' "$run_dir/start2.log" || fail "the second start made a new database"
expect_status 200 --digest -u "demo:$password" "$base/digest/"
login_with_zerira_login "$password" >/dev/null || fail "zerira-login refused after a restart"
stop
echo "run-check: the run command serves the sample site"
