#!/usr/bin/env bash
# Checks what a user gets from an install, run by CTest:
#   install_test.sh prefix BUILD SOURCE VERSION
#     `cmake --install` into a scratch prefix: the file list, the installed
#     program on the sample stores, the manual page;
#   install_test.sh deb BUILD SOURCE VERSION MAINTAINER
#     the .deb made by cpack: its control fields and, unpacked with dpkg -x,
#     its file list and the program in it.
# Either way the installed program must write the same CSV as the build's.
set -euo pipefail

mode=$1 build=$2 source=$3 version=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# expect_files ROOT FILE...: ROOT holds exactly these files (and their folders).
expect_files() {
  local root=$1
  shift
  local want got
  want=$(printf '%s\n' "$@" | sort)
  got=$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort)
  [ "$got" = "$want" ] || fail "files under $root:"$'\n'"$got"$'\n'"expected:"$'\n'"$want"
}

# expect_same_run PROGRAM LAYOUT SWITCH...: PROGRAM converts the sample store
# in examples/LAYOUT exactly as the program in the build folder does.
expect_same_run() {
  local program=$1 layout=$2
  shift 2
  local run
  for run in installed built; do
    rm -rf "$scratch/$run"
    mkdir "$scratch/$run"
    cp "$source/examples/$layout"/*.idx "$source/examples/$layout"/*.dat "$scratch/$run/"
  done
  (cd "$scratch/installed" && "$program" "$@" >stdout 2>stderr) ||
    fail "$program $* exited with $? on examples/$layout"
  (cd "$scratch/built" && "$build/zandrel-export" "$@" >stdout 2>stderr)
  [ -s "$scratch/built/zandrel.csv" ] || [ -s "$scratch/built/stderr" ] ||
    fail "no output from the build's program on examples/$layout"
  local file
  for file in stdout stderr zandrel.csv; do
    [ -e "$scratch/built/$file" ] || continue
    cmp "$scratch/installed/$file" "$scratch/built/$file" ||
      fail "$file differs on examples/$layout $*"
  done
}

# expect_recovery PROGRAM: PROGRAM, run from elsewhere on the undamaged
# sample store, finds nothing outside the chain and reports it as the build's
# program does in the store's folder; it names this version.
expect_recovery() {
  local program=$1 run
  for run in installed built; do
    rm -rf "$scratch/$run"
    mkdir "$scratch/$run"
    cp "$source/examples/current"/*.idx "$source/examples/current"/*.dat "$scratch/$run/"
  done
  (cd "$scratch" && "$program" -o installed installed >installed/stdout 2>installed/stderr) ||
    fail "$program exited with $?"
  (cd "$scratch/built" && "$build/zandrel-recover" >stdout 2>stderr)
  [ -f "$scratch/installed/zandrel-recovered.csv" ] || fail "$program wrote no file"
  [ ! -s "$scratch/installed/zandrel-recovered.csv" ] || fail "$program found entries"
  # The first two lines name the folders, which differ.
  local folder
  folder=$(cd "$scratch/installed" && pwd -P)
  [ "$(head -n 2 "$scratch/installed/stdout")" = "Store folder: $folder"$'\n'"Output folder: $folder" ] ||
    fail "$program names other folders: $(head -n 2 "$scratch/installed/stdout")"
  cmp <(tail -n +3 "$scratch/installed/stdout") <(tail -n +3 "$scratch/built/stdout") ||
    fail "$program reports otherwise"
  [ "$("$program" --version)" = "zandrel-recover $version" ] ||
    fail "$program --version: $("$program" --version)"
}

# expect_manual PAGE: man renders PAGE with no warning and names this version.
expect_manual() {
  local page=$1 warnings
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >"$scratch/manual.txt")
  [ -z "$warnings" ] || fail "man -l $page warns:"$'\n'"$warnings"
  grep -q "zandrel-export $version" "$scratch/manual.txt" || fail "$page does not name version $version"
  grep -q '^SYNOPSIS' "$scratch/manual.txt" || fail "$page renders no SYNOPSIS"
}

# expect_changelog FILE: the newest entry of the gzipped changelog is VERSION.
expect_changelog() {
  local first
  first=$(gzip -dc "$1" | head -n 1)
  [[ $first == "zandrel-export ($version) "* ]] || fail "changelog starts with: $first"
}

case $mode in
  prefix)
    prefix=$scratch/prefix
    cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" ||
      { cat "$scratch/install.log" >&2; fail "cmake --install"; }
    expect_files "$prefix" bin/zandrel-export bin/zandrel-recover \
      share/man/man1/zandrel-export.1.gz share/man/man1/zandrel-recover.1.gz \
      share/doc/zandrel-export/copyright share/doc/zandrel-export/changelog.gz
    [ -x "$prefix/bin/zandrel-export" ] || fail "bin/zandrel-export is not executable"
    # Found on PATH, as a user runs it.
    PATH="$prefix/bin:$PATH" expect_same_run zandrel-export current
    PATH="$prefix/bin:$PATH" expect_same_run zandrel-export legacy /old
    PATH="$prefix/bin:$PATH" expect_same_run zandrel-export current /dump
    PATH="$prefix/bin:$PATH" expect_recovery zandrel-recover
    expect_manual "$prefix/share/man/man1/zandrel-export.1.gz"
    expect_manual "$prefix/share/man/man1/zandrel-recover.1.gz"
    expect_changelog "$prefix/share/doc/zandrel-export/changelog.gz"
    for page in zandrel-export zandrel-recover; do
      lint=$(mandoc -Tlint -W warning "$source/doc/$page.1" 2>&1) ||
        fail "mandoc -Tlint $page.1:"$'\n'"$lint"
    done
    ;;
  deb)
    maintainer=$5
    cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/cpack" >"$scratch/cpack.log" 2>&1 ||
      { cat "$scratch/cpack.log" >&2; fail "cpack"; }
    arch=$(dpkg --print-architecture)
    deb=$scratch/cpack/zandrel-export_${version}_$arch.deb
    [ -f "$deb" ] || fail "no $(basename "$deb"); cpack made: $(ls "$scratch/cpack")"

    field() { dpkg-deb --field "$deb" "$1"; }
    [ "$(field Package)" = zandrel-export ] || fail "Package: $(field Package)"
    [ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
    [ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
    [ "$(field Maintainer)" = "$maintainer" ] || fail "Maintainer: $(field Maintainer)"
    [ -n "$(field Description)" ] || fail "no Description"
    # A dynamically linked program needs at least the C library; a static
    # one needs nothing.
    # grep reads to the end: an early exit would fail objdump with SIGPIPE.
    if objdump -p "$build/zandrel-export" | grep NEEDED >/dev/null; then
      [[ $(field Depends) == *libc6* ]] || fail "Depends: $(field Depends)"
    else
      [ -z "$(field Depends)" ] || fail "static program, yet Depends: $(field Depends)"
    fi
    owners=$(dpkg-deb --contents "$deb" | awk '$2 != "root/root"')
    [ -z "$owners" ] || fail "entries not owned by root:"$'\n'"$owners"

    root=$scratch/root
    dpkg -x "$deb" "$root"
    expect_files "$root" usr/bin/zandrel-export usr/bin/zandrel-recover \
      usr/share/man/man1/zandrel-export.1.gz usr/share/man/man1/zandrel-recover.1.gz \
      usr/share/doc/zandrel-export/copyright usr/share/doc/zandrel-export/changelog.gz
    expect_same_run "$root/usr/bin/zandrel-export" current
    expect_same_run "$root/usr/bin/zandrel-export" legacy /old
    expect_recovery "$root/usr/bin/zandrel-recover"
    expect_manual "$root/usr/share/man/man1/zandrel-export.1.gz"
    expect_manual "$root/usr/share/man/man1/zandrel-recover.1.gz"
    ;;
  *)
    fail "mode must be prefix or deb"
    ;;
esac
echo "$mode install: ok"
