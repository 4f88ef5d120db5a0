#!/usr/bin/env bash
# Runs the Linux program and the Windows program (through Wine) on the same
# stores, each in its own copy of the store folder, and compares what they
# leave behind: the folder (zandrel.csv byte for byte, the store untouched),
# the exit status, and stdout and stderr. Windows writes both streams in text
# mode, so there every LF of the Linux output is CR LF; zandrel.csv is binary
# on both and must not differ at all.
#
# usage: tests/windows_parity.sh LINUX_PROGRAM WINDOWS_PROGRAM MAKE_STORE
# WINE names the emulator (default: wine); its WINEPREFIX must be set up.
set -uo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 LINUX_PROGRAM WINDOWS_PROGRAM MAKE_STORE" >&2
  exit 2
fi
linux_program=$(realpath "$1")
windows_program=$(realpath "$2")
make_store=$(realpath "$3")
wine=${WINE:-wine}
examples=$(cd "$(dirname "$0")/../examples" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

passed=0
failed=0
copy_options=()

fail() {
  echo "FAIL $case_name: $*"
  failed=$((failed + 1))
  case_failed=1
}

# Every LF becomes CR LF, as a Windows text stream writes it.
crlf() { perl -pe 's/\n/\r\n/g' "$1"; }

# check NAME STORE_FOLDER EXPECTED_STATUS [ARGUMENT...]: runs both programs on
# copies of STORE_FOLDER with the same arguments and compares the results.
# EXPECTED_STATUS is the status both must give, as a POSIX shell sees it.
check() {
  case_name=$1
  local store=$2 expected_status=$3
  shift 3
  local dir=$work/$case_name
  mkdir -p "$dir/linux" "$dir/windows"
  cp -a "${copy_options[@]}" "$store"/. "$dir/linux"/
  cp -a "${copy_options[@]}" "$store"/. "$dir/windows"/

  # A program that hangs fails its case instead of stalling the run.
  (cd "$dir/linux" && timeout 300 "$linux_program" "$@" >"$dir/linux.out" 2>"$dir/linux.err" </dev/null)
  local linux_status=$?
  local windows_status attempt
  for attempt in 1 2; do
    (cd "$dir/windows" &&
      timeout 300 "$wine" "$windows_program" "$@" >"$dir/windows.out" 2>"$dir/windows.err" </dev/null)
    windows_status=$?
    # The program ends with 0 or 255, and with a line on stderr for 255. Any
    # other status with no output at all is Wine failing to start it (seen
    # once in dozens of runs): that run is shown and repeated once.
    if [ "$attempt" -eq 2 ] || [ "$windows_status" -eq 0 ] || [ "$windows_status" -eq 255 ] ||
      [ -s "$dir/windows.out" ] || [ -s "$dir/windows.err" ]; then
      break
    fi
    echo "note $case_name: Wine ended with status $windows_status and no output; running it again"
    rm -rf "$dir/windows"
    mkdir "$dir/windows"
    cp -a "${copy_options[@]}" "$store"/. "$dir/windows"/
  done

  case_failed=0
  [ "$linux_status" -eq "$expected_status" ] ||
    fail "Linux status $linux_status, expected $expected_status"
  [ "$windows_status" -eq "$linux_status" ] ||
    fail "Windows status $windows_status, Linux status $linux_status"
  cmp -s <(crlf "$dir/linux.out") "$dir/windows.out" ||
    fail "stdout differs: $(head -c 200 "$dir/windows.out" | od -An -c | head -n 3)"
  cmp -s <(crlf "$dir/linux.err") "$dir/windows.err" ||
    fail "stderr differs: $(cmp <(crlf "$dir/linux.err") "$dir/windows.err" 2>&1)"
  diff -r "$dir/linux" "$dir/windows" >"$dir/folders.diff" 2>&1 ||
    fail "folders differ: $(head -n 3 "$dir/folders.diff")"
  [ "$case_failed" -eq 0 ] && passed=$((passed + 1))
  return 0
}

# expect NAME FILE CONTENT: a literal check on the Windows side, so that the
# comparison cannot pass on two equally wrong results.
expect() {
  case_name=$1
  case_failed=0
  cmp -s "$2" <(printf '%b' "$3") || fail "$(basename "$2") is $(head -c 100 "$2" | od -An -c | head -n 2)"
  [ "$case_failed" -eq 0 ] && passed=$((passed + 1))
  return 0
}

# expect_same NAME FILE EXPECTED_FILE: FILE holds the bytes of EXPECTED_FILE.
expect_same() {
  case_name=$1
  case_failed=0
  cmp -s "$2" "$3" || fail "$(cmp "$2" "$3" 2>&1)"
  [ "$case_failed" -eq 0 ] && passed=$((passed + 1))
  return 0
}

stores=$work/stores
for name in example-current example-legacy empty current-index-only empty-index csv-is-folder \
  dump-keeps-csv damaged largest too-large; do
  mkdir -p "$stores/$name"
done
cp "$examples"/current/zandrel5.* "$stores/example-current"/
cp "$examples"/legacy/zandrel.* "$stores/example-legacy"/
"$make_store" generate current 10000 20240611 "$stores/generated-current"
"$make_store" generate legacy 10000 31337 "$stores/generated-legacy"
"$make_store" generate current 0 1 "$stores/no-entries"
# An empty data file ends the run; one byte is a data file without records.
printf '\0' >"$stores/no-entries/zandrel5.dat"
cp "$examples/current/zandrel5.idx" "$stores/current-index-only"/
cp "$examples/current/zandrel5.dat" "$stores/empty-index"/
: >"$stores/empty-index/zandrel5.idx"
cp "$examples"/current/zandrel5.* "$stores/csv-is-folder"/
mkdir "$stores/csv-is-folder/zandrel.csv"
cp "$examples"/current/zandrel5.* "$stores/dump-keeps-csv"/
printf 'earlier export\r\n' >"$stores/dump-keeps-csv/zandrel.csv"
# Cut short in the middle of the data and the block chain: the walk goes on
# with zero values and empty texts on both platforms alike.
cp "$stores/generated-current"/* "$stores/damaged"/
truncate -s 300001 "$stores/damaged/zandrel5.dat"
truncate -s 270001 "$stores/damaged/zandrel5.idx"

# Data files at the edge of a 32-bit length, sparse and shared by hard
# links, since the programs only read them: 4 GiB - 1 loads, 4 GiB does not.
cp "$examples"/current/zandrel5.* "$stores/largest"/
cp "$examples"/current/zandrel5.* "$stores/too-large"/
truncate -s $(((1 << 32) - 1)) "$stores/largest/zandrel5.dat"
truncate -s $((1 << 32)) "$stores/too-large/zandrel5.dat"
copy_options=(--link)
check largest-data-file "$stores/largest" 0
check too-large-data-file "$stores/too-large" 255
copy_options=()

check example-current "$stores/example-current" 0
check example-legacy "$stores/example-legacy" 0 /old
check example-current-dump "$stores/example-current" 0 /dump
check example-legacy-dump "$stores/example-legacy" 0 /dump /old
check generated-current "$stores/generated-current" 0
check generated-legacy "$stores/generated-legacy" 0 /old
check generated-current-dump "$stores/generated-current" 0 /dump
check generated-legacy-dump "$stores/generated-legacy" 0 /old /dump
check damaged "$stores/damaged" 0
check damaged-dump "$stores/damaged" 0 /dump
check no-entries "$stores/no-entries" 0
check near-switches "$stores/example-current" 0 /DUMP /old/ -dump "/dump " dump
check missing-store "$stores/empty" 255
check missing-legacy-store "$stores/empty" 255 /old
check missing-data "$stores/current-index-only" 255
check empty-index "$stores/empty-index" 255
check csv-is-folder "$stores/csv-is-folder" 255
check dump-keeps-csv "$stores/dump-keeps-csv" 0 /dump

expect missing-store-line "$work/missing-store/windows.err" 'unable to open zandrel5.idx\r\n'
expect missing-data-line "$work/missing-data/windows.err" 'unable to open zandrel5.dat\r\n'
expect csv-open-line "$work/csv-is-folder/windows.err" 'unable to open zandrel.csv\r\n'
# The records all lie before the padding: the same lines as the small store.
expect_same largest-data-file-csv "$work/largest-data-file/windows/zandrel.csv" \
  "$work/example-current/windows/zandrel.csv"
expect too-large-line "$work/too-large-data-file/windows.err" 'unable to open zandrel5.dat\r\n'
expect no-entries-count "$work/no-entries/windows.out" '0\r\n'
expect no-entries-file "$work/no-entries/windows/zandrel.csv" ''
expect generated-count "$work/generated-current/windows.out" '10000\r\n'
expect dump-keeps-csv-file "$work/dump-keeps-csv/windows/zandrel.csv" 'earlier export\r\n'
# The outputs kept beside the examples, with CR LF on the text streams.
skipped=0
for layout in current legacy; do
  expected=$examples/$layout/expected
  if [ ! -d "$expected" ]; then
    skipped=$((skipped + 3))
    continue
  fi
  expect_same "example-$layout-file" "$work/example-$layout/windows/zandrel.csv" "$expected/zandrel.csv"
  expect_same "example-$layout-count" "$work/example-$layout/windows.out" <(crlf "$expected/count.txt")
  expect_same "example-$layout-dump" "$work/example-$layout-dump/windows.err" <(crlf "$expected/dump.txt")
done

case_name="csv-lines"
case_failed=0
csv=$work/generated-current/windows/zandrel.csv
# One CR LF per line: as many CR LF pairs as CR bytes, and no CR CR LF.
crlf_pairs=$(grep -c $'\r$' "$csv")
cr_bytes=$(tr -cd '\r' <"$csv" | wc -c)
[ -s "$csv" ] || fail "zandrel.csv is empty"
[ "$crlf_pairs" -eq "$cr_bytes" ] || fail "$cr_bytes CR bytes but $crlf_pairs CR LF line ends"
! grep -q $'\r\r' "$csv" || fail "CR CR in zandrel.csv"
[ "$case_failed" -eq 0 ] && passed=$((passed + 1))

echo "windows-parity: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
