#!/usr/bin/env bash
# Serves the sample site: installs what the build needs, builds the server, the module and
# the tools in Release, lays out a shared directory with libqvauth.so and a user database
# holding the user "demo", and runs zerira-host with examples/zerira.conf until SIGINT or
# SIGTERM (its exit status is the script's).
#   ZERIRA_PORT           port on 127.0.0.1 (default 8080)
#   ZERIRA_DEMO_PASSWORD  password of "demo" when the database is made (default: a random
#                         one, printed once)
#   BUILD_DIR             build folder (default: build-release)
#   ZERIRA_RUN_DIR        configuration, shared directory and database (default:
#                         BUILD_DIR/zerira-run); a later start keeps the database there
#   JOBS                  parallel build jobs (default: the number of processors)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_packages

source_dir=$(pwd)
build=${BUILD_DIR:-build-release}
port=${ZERIRA_PORT:-8080}
address=127.0.0.1
case $port in
  '' | *[!0-9]*) echo "ZERIRA_PORT must be a port number" >&2; exit 2 ;;
esac

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "${JOBS:-$(nproc)}" \
  --target zerira-host mod_zerira qvauth_lib qvauth_command zerira-login
build=$(cd "$build" && pwd)

run=${ZERIRA_RUN_DIR:-$build/zerira-run}
share=$run/share
# Everything made from here on (run directory, database, configuration) is the user's alone.
umask 077
mkdir -p "$share/ZERira"
chmod 700 "$run"
# The library is copied on every start, so that a rebuilt one is used; the database stays.
install -m 0755 "$build/share/ZERira/libqvauth.so" "$share/ZERira/libqvauth.so"
export QVSHAREDDIR=$share
export QVAUTH_DB=$share/ZERira/users.db
qvauth=$build/bin/qvauth
# The paths as the commands shown to the user must write them (a path may hold spaces).
shown_db=$(printf '%q' "$QVAUTH_DB")
shown_qvauth=$(printf '%q' "$qvauth")
shown_login=$(printf '%q' "$build/bin/zerira-login")

if [ ! -e "$QVAUTH_DB" ]; then
  password=${ZERIRA_DEMO_PASSWORD:-}
  generated=no
  if [ -z "$password" ]; then
    password=$(head -c 12 /dev/urandom | base64 | tr -d '/+=')
    generated=yes
  fi
  # Made under another name and moved in place, so that a failed start leaves no half-made
  # database behind.
  export QVAUTH_DB=$share/ZERira/users.db.new
  rm -f "$QVAUTH_DB"
  printf '%s\n' "$password" | "$qvauth" --password-stdin user add demo >/dev/null
  "$qvauth" user grant demo view >/dev/null
  mv "$QVAUTH_DB" "$share/ZERira/users.db"
  export QVAUTH_DB=$share/ZERira/users.db
  echo "Made the user database $QVAUTH_DB with the user \"demo\" (permission \"view\")."
  if [ "$generated" = yes ]; then
    echo "The password of \"demo\" is: $password"
    echo "It is shown only this once (set ZERIRA_DEMO_PASSWORD to choose it)."
  fi
  unset password
else
  echo "Using the user database $QVAUTH_DB (the password of \"demo\" was shown at its first"
  echo "start; change it with: QVAUTH_DB=$shown_db $shown_qvauth user passwd demo)."
fi

# The server does not need the demo password: keep it out of its environment.
unset ZERIRA_DEMO_PASSWORD

# The sample configuration with this checkout's paths. '|' and '&' are escaped for sed.
escape() { printf '%s' "$1" | sed -e 's/[|&\\]/\\&/g'; }
sed -e "s|@LISTEN@|$address:$port|" \
    -e "s|@DOCUMENTS@|$(escape "$source_dir/examples/docs")|" \
    -e "s|@MODULE@|$(escape "$build/lib/libmod_zerira.so")|" \
    examples/zerira.conf > "$run/zerira.conf"

base=http://$address:$port
cat <<EOF

Serving the sample site on $base (stop with Ctrl-C):
  $base/                  public page
  $base/login             log in from a browser (SRP-6a in the page's script)
  $base/private/          needs "view" (Basic, or a login)
  $base/reports/          GET needs "view", POST needs "edit"
  $base/digest/           HTTP Digest, needs "view"
Try:
  curl -u demo:PASSWORD $base/private/
  curl --digest -u demo:PASSWORD $base/digest/
  curl -i $base/private/           (401: the group "everyone" lacks "view")
  $shown_login $base demo
Users and permissions:
  QVAUTH_DB=$shown_db $shown_qvauth list

EOF
exec "$build/bin/zerira-host" -c "$run/zerira.conf"
