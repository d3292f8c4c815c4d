# Sourced by the scripts: installs the Debian packages the build needs when run as root,
# otherwise prints the apt-get line that would.
# One package a line, so that additions merge cleanly.
zerira_packages="
  cmake g++ make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-format
  libcrypto++-dev
  libsqlite3-dev
  libexpat1-dev
  libmicrohttpd-dev
  libcurl4-openssl-dev
  wrk
"

ensure_packages() {
  local missing="" p
  for p in $zerira_packages "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing:$missing"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing
  else
    echo "Missing packages. Install them with:"
    echo "  sudo apt-get install -y$missing"
    exit 1
  fi
}
