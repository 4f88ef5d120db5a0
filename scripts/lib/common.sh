# Shared by the scripts: where the repository is, and installing what is
# missing. Sourced, not run.

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# ensure_packages PKG...: installs the Debian packages that are not installed
# yet (as root, with apt-get); fails with a clear message otherwise.
ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]} (run as root, or install them with apt-get)" >&2
    return 1
  fi
  echo "installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  # Package lists that could not be refreshed may still name what is missing.
  apt_get update -qq || echo "apt-get update failed; installing from the package lists there are" >&2
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
}

# apt_get ARGUMENT...: apt-get, waiting up to 10 minutes for another package
# tool to finish instead of failing. DPkg::Lock::Timeout makes it wait for
# dpkg's locks; the locks of the package lists (apt-get update) and of the
# download cache fail at once, so a run that failed on one is tried again.
apt_get() {
  local log status deadline=$((SECONDS + 600))
  log=$(mktemp)
  while :; do
    status=0
    LC_ALL=C apt-get -o DPkg::Lock::Timeout=600 "$@" 2>&1 | tee "$log" >&2 || status=$?
    if [ "$status" -eq 0 ] || ! grep -q '^E: Could not get lock' "$log" || [ "$SECONDS" -ge "$deadline" ]; then
      break
    fi
    echo "apt-get: another package tool holds the lock; trying again in 5 seconds" >&2
    sleep 5
  done
  rm -f "$log"
  return "$status"
}

build_jobs() { nproc 2>/dev/null || echo 2; }
