# Shared by the scripts: where the repository is, installing what is missing,
# and the verdict line a test script ends with. Sourced, not run.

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

# A test script ends with one verdict line, printed last whatever happens:
#   scripts/NAME: PASS — what passed
#   scripts/NAME: FAIL: what failed (exit status N)
# and a failure still exits non-zero. The script calls verdict_on_exit first;
# then step TEXT before each stage says what a failure from there on is
# (run_ctest makes it the failed tests), and pass TEXT at the end says what
# passed. A script's own clean-up goes to cleanup_on_exit, not to a trap of
# its own, so that it runs before the verdict line.
verdict_on_exit() {
  verdict_step="setting up"
  verdict_passed=
  verdict_cleanup=
  trap verdict_finish EXIT
}

step() { verdict_step=$1; }
pass() { verdict_passed=$1; }
cleanup_on_exit() { verdict_cleanup=$1; }

verdict_finish() {
  local status=$?
  [ -z "$verdict_cleanup" ] || "$verdict_cleanup" || true
  if [ "$status" -eq 0 ] && [ -n "$verdict_passed" ]; then
    echo "scripts/$(basename "$0"): PASS — $verdict_passed"
  else
    [ "$status" -ne 0 ] || status=1
    echo "scripts/$(basename "$0"): FAIL: $verdict_step (exit status $status)"
  fi
  exit "$status"
}

# run_ctest WHAT CTEST_ARGUMENT...: runs CTest and sets ctest_count to the
# number of tests it ran. On a failure the verdict says how many of how many
# tests failed in WHAT (the build) and names the first few.
run_ctest() {
  local what=$1
  shift
  local log status=0
  log=$(mktemp)
  ctest "$@" 2>&1 | tee "$log" || status=$?
  # "100% tests passed, 0 tests failed out of 123", then on a failure lines
  # "  12 - Name (Failed)" below "The following tests FAILED:".
  local summary names
  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  names=$(sed -n '/^The following tests FAILED:/,$p' "$log" |
    sed -nE 's/^[[:space:]]+[0-9]+ - ([^ ]+) .*/\1/p')
  rm -f "$log"
  ctest_count=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
  if [ -z "$summary" ]; then
    step "CTest ($what) ended with status $status and no summary"
    [ "$status" -ne 0 ] || status=1
  elif [ "$status" -ne 0 ]; then
    local failed
    failed=$(sed -E 's/.*, ([0-9]+) tests? failed.*/\1/' <<<"$summary")
    step "$failed of $ctest_count tests failed ($what): $(head -n 5 <<<"$names" | paste -sd ' ')"
    [ "$failed" -le 5 ] || verdict_step+=" ..."
  fi
  return "$status"
}
