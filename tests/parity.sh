#!/usr/bin/env bash
# Runs the native programs (the reference) and a build of them for another
# platform (through an emulator) on the same stores, each in its own copy of
# the store folder, and compares what they leave behind: the folder
# (zandrel.csv and zandrel-recovered.csv byte for byte, the store untouched),
# the exit status, and stdout and stderr. Literal checks on the other build's results (the
# examples' expected outputs, known counts and lines) keep two equally wrong
# programs from passing. Most recoveries run from a folder of their own, on a
# store folder and into an output folder named by relative paths, some of
# them with spaces and characters beyond ASCII.
#
# usage: tests/parity.sh [--crlf] [--windows-paths] [--runner COMMAND]
#                        [--no-largest-file] NAME REFERENCE_PROGRAM PROGRAM
#                        REFERENCE_RECOVER RECOVER MAKE_STORE
#   --crlf     PROGRAM and RECOVER write stdout and stderr in text mode, every LF as
#              CR LF (Windows); zandrel.csv is binary everywhere and must not
#              differ at all.
#   --windows-paths
#              RECOVER names folders as Windows paths (the runner's winepath
#              gives them) and joins a file name to a folder with a backslash.
#   --runner   the emulator that starts PROGRAM and RECOVER (wine,
#              qemu-s390x, ...).
#   --no-largest-file
#              leaves out the load of a data file of 4 GiB - 1 bytes, most of
#              the run's time. Under qemu's user mode the host's own system
#              reads the file, so the case tells nothing about the processor.
#   NAME       names PROGRAM's platform in the messages.
#   PROGRAM, RECOVER
#              zandrel-export and zandrel-recover built for that platform.
set -uo pipefail

usage() {
  echo "usage: $0 [--crlf] [--windows-paths] [--runner COMMAND] [--no-largest-file] NAME" \
    "REFERENCE_PROGRAM PROGRAM REFERENCE_RECOVER RECOVER MAKE_STORE" >&2
  exit 2
}

crlf_streams=0
windows_paths=0
largest_file=1
runner=()
while [ $# -gt 0 ]; do
  case $1 in
    --crlf) crlf_streams=1 ;;
    --windows-paths) windows_paths=1 ;;
    --no-largest-file) largest_file=0 ;;
    --runner)
      [ $# -ge 2 ] || usage
      runner=("$2")
      shift
      ;;
    --*) usage ;;
    *) break ;;
  esac
  shift
done
[ $# -eq 6 ] || usage
platform=$1
reference_program=$(realpath "$2")
program=$(realpath "$3")
reference_recover=$(realpath "$4")
recover=$(realpath "$5")
make_store=$(realpath "$6")
examples=$(cd "$(dirname "$0")/../examples" && pwd)

# Physical, as the programs name the folders they run in.
work=$(cd "$(mktemp -d)" && pwd -P)
trap 'rm -rf "$work"' EXIT

passed=0
failed=0
skipped=0
copy_options=()
# Where check copies the store and runs the program, inside each side's
# folder, and the empty folders it makes there; check_recover_apart sets them.
store_folder=.
run_folder=.
extra_folders=()

fail() {
  echo "FAIL $case_name: $*"
  failed=$((failed + 1))
  case_failed=1
}

# target_path FOLDER: how PROGRAM names FOLDER, which exists.
target_path() {
  local folder
  folder=$(cd "$1" && pwd -P)
  if [ "$windows_paths" -eq 1 ]; then
    "${runner[@]}" winepath -w "$folder" | tr -d '\r'
  else
    printf '%s\n' "$folder"
  fi
}

# as_written FILE [REFERENCE_FOLDER TARGET_FOLDER]: a text stream of the
# reference's as PROGRAM writes it: every LF becomes CR LF in text mode; the
# report's folders in REFERENCE_FOLDER are named in TARGET_FOLDER, as
# target_path names it; with Windows paths, a store or output file is joined
# to its folder with a backslash.
as_written() {
  local reference_folder=${2:-} target_folder=
  [ -n "$reference_folder" ] && target_folder=$(target_path "$3")
  REFERENCE_FOLDER=$reference_folder TARGET_FOLDER=$target_folder perl -pe '
    BEGIN { ($from, $to) = @ENV{qw(REFERENCE_FOLDER TARGET_FOLDER)} }
    if ($from ne "" && s/^((?:Store|Output) folder: )\Q$from\E(.*)$//) {
      my ($head, $rest) = ($1, $2);
      $rest =~ tr{/}{\\} if '"$windows_paths"';
      $_ = "$head$to$rest\n";
    }
    s{/(zandrel5?\.(?:idx|dat)|zandrel-recovered\.csv)$}{\\$1} if '"$windows_paths"' && /^unable to /;
    s/\n/\r\n/g if '"$crlf_streams"';' "$1"
}

# prepare SIDE STORE_FOLDER: the folder of one side, its store copied in.
prepare() {
  local side=$dir/$1 folder
  rm -rf "$side"
  mkdir -p "$side/$store_folder" "$side/$run_folder"
  cp -a "${copy_options[@]}" "$2"/. "$side/$store_folder"/
  for folder in "${extra_folders[@]}"; do mkdir -p "$side/$folder"; done
}

# check NAME STORE_FOLDER EXPECTED_STATUS [ARGUMENT...]: runs both programs on
# copies of STORE_FOLDER with the same arguments and compares the results.
# EXPECTED_STATUS is the status both must give, as a POSIX shell sees it.
check() {
  case_name=$1
  local store=$2 expected_status=$3
  shift 3
  local dir=$work/$case_name
  prepare reference "$store"
  prepare target "$store"

  # A program that hangs fails its case instead of stalling the run.
  (cd "$dir/reference/$run_folder" &&
    timeout 300 "$reference_program" "$@" >"$dir/reference.out" 2>"$dir/reference.err" </dev/null)
  local reference_status=$?
  local status attempt
  for attempt in 1 2; do
    (cd "$dir/target/$run_folder" &&
      timeout 300 "${runner[@]}" "$program" "$@" >"$dir/target.out" 2>"$dir/target.err" </dev/null)
    status=$?
    # The program ends with 0 or 255, and with a line on stderr for 255. Any
    # other status with no output at all is the emulator failing to start it
    # (Wine did, once in dozens of runs): that run is shown and repeated once.
    if [ "$attempt" -eq 2 ] || [ "$status" -eq 0 ] || [ "$status" -eq 255 ] ||
      [ -s "$dir/target.out" ] || [ -s "$dir/target.err" ]; then
      break
    fi
    echo "note $case_name: ended with status $status and no output; running it again"
    prepare target "$store"
  done

  case_failed=0
  [ "$reference_status" -eq "$expected_status" ] ||
    fail "reference status $reference_status, expected $expected_status"
  [ "$status" -eq "$reference_status" ] ||
    fail "$platform status $status, reference status $reference_status"
  cmp -s <(as_written "$dir/reference.out" "$dir/reference" "$dir/target") "$dir/target.out" ||
    fail "stdout differs: $(head -c 200 "$dir/target.out" | od -An -c | head -n 3)"
  cmp -s <(as_written "$dir/reference.err") "$dir/target.err" ||
    fail "stderr differs: $(cmp <(as_written "$dir/reference.err") "$dir/target.err" 2>&1)"
  diff -r "$dir/reference" "$dir/target" >"$dir/folders.diff" 2>&1 ||
    fail "folders differ: $(head -n 3 "$dir/folders.diff")"
  [ "$case_failed" -eq 0 ] && passed=$((passed + 1))
  return 0
}

# check_recover NAME STORE_FOLDER EXPECTED_STATUS [ARGUMENT...]: the same
# with zandrel-recover.
check_recover() {
  local reference_program=$reference_recover program=$recover
  check "$@"
}

# check_recover_apart NAME STORE_FOLDER EXPECTED_STATUS STORE_NAME OUTPUT_NAME
#                     MADE [ARGUMENT...]: zandrel-recover run from a folder of
# its own on the store copied into folder STORE_NAME, writing into folder
# OUTPUT_NAME (made first when MADE is 1); both are named by relative paths
# after the ARGUMENTs.
check_recover_apart() {
  local name=$1 store=$2 expected_status=$3 store_folder=$4 output_name=$5 made=$6
  shift 6
  local run_folder=run extra_folders=()
  [ "$made" -eq 1 ] && extra_folders=("$output_name")
  check_recover "$name" "$store" "$expected_status" "$@" -o "../$output_name" "../$store_folder"
}

# expect NAME FILE CONTENT: a literal check on PROGRAM's side; CONTENT is
# printf %b text.
expect() {
  case_name=$1
  case_failed=0
  cmp -s "$2" <(printf '%b' "$3") || fail "$(basename "$2") is $(head -c 100 "$2" | od -An -c | head -n 2)"
  [ "$case_failed" -eq 0 ] && passed=$((passed + 1))
  return 0
}

# expect_line NAME FILE LINE: FILE is a text stream that holds LINE alone.
expect_line() {
  local end='\n'
  [ "$crlf_streams" -eq 1 ] && end='\r\n'
  expect "$1" "$2" "$3$end"
}

# expect_has_line NAME FILE LINE: FILE is a text stream with LINE among its
# lines.
expect_has_line() {
  case_name=$1
  case_failed=0
  local line=$3
  [ "$crlf_streams" -eq 1 ] && line+=$'\r'
  grep -qxF -- "$line" "$2" || fail "no line '$3' in $(basename "$2")"
  [ "$case_failed" -eq 0 ] && passed=$((passed + 1))
  return 0
}

# expect_same NAME FILE EXPECTED_FILE: FILE holds the bytes of EXPECTED_FILE.
expect_same() {
  case_name=$1
  case_failed=0
  # One comparison: EXPECTED_FILE may be a pipe, read once.
  local difference
  difference=$(cmp "$2" "$3" 2>&1) || fail "$difference"
  [ "$case_failed" -eq 0 ] && passed=$((passed + 1))
  return 0
}

# scramble FOLDER SEED: overwrites every 97th byte or so of the store files in
# FOLDER with bytes from a fixed sequence, so that lengths, offsets and
# counts read from them are nonsense that both programs must read alike.
scramble() {
  local file
  for file in "$1"/*; do
    perl -e '
      my ($path, $seed) = @ARGV;
      open(my $f, "+<:raw", $path) or die "$path: $!";
      my $size = -s $f;
      my $x = $seed;
      for (my $at = 11; $at < $size; $at += 61 + $x % 73) {
        $x = ($x * 1103515245 + 12345) % 2147483648;
        seek($f, $at, 0);
        print $f chr(($x >> 16) & 0xFF);
      }' "$file" "$2"
  done
}

stores=$work/stores
for name in example-current example-legacy empty current-index-only empty-index csv-is-folder \
  recovered-csv-is-folder dump-keeps-csv damaged largest too-large; do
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
# The chain cut after its first block: the first block's link (its first
# four bytes) set to 0, and every later block left for zandrel-recover.
cut_chain() {
  perl -e '
    my ($path) = @ARGV;
    open(my $f, "+<:raw", $path) or die "$path: $!";
    seek($f, 72, 0);
    read($f, my $first, 4) == 4 or die "$path: no header";
    seek($f, unpack("V", $first), 0);
    print $f pack("V", 0);' "$1"
}
cp -r "$stores/generated-current" "$stores/cut-current"
cp -r "$stores/generated-legacy" "$stores/cut-legacy"
cut_chain "$stores/cut-current/zandrel5.idx"
cut_chain "$stores/cut-legacy/zandrel.idx"
cp "$examples"/current/zandrel5.* "$stores/recovered-csv-is-folder"/
mkdir "$stores/recovered-csv-is-folder/zandrel-recovered.csv"
# Bytes overwritten all through both files of each layout.
cp -r "$stores/generated-current" "$stores/scrambled-current"
cp -r "$stores/generated-legacy" "$stores/scrambled-legacy"
scramble "$stores/scrambled-current" 7
scramble "$stores/scrambled-legacy" 11

# Data files at the edge of a 32-bit length, sparse and shared by hard
# links, since the programs only read them: 4 GiB - 1 loads, 4 GiB does not.
cp "$examples"/current/zandrel5.* "$stores/largest"/
cp "$examples"/current/zandrel5.* "$stores/too-large"/
truncate -s $(((1 << 32) - 1)) "$stores/largest/zandrel5.dat"
truncate -s $((1 << 32)) "$stores/too-large/zandrel5.dat"
copy_options=(--link)
if [ "$largest_file" -eq 1 ]; then
  check largest-data-file "$stores/largest" 0
else
  skipped=$((skipped + 2))
fi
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
check scrambled-current "$stores/scrambled-current" 0
check scrambled-current-dump "$stores/scrambled-current" 0 /dump
check scrambled-legacy "$stores/scrambled-legacy" 0 /old
check scrambled-legacy-dump "$stores/scrambled-legacy" 0 /old /dump
check no-entries "$stores/no-entries" 0
check near-switches "$stores/example-current" 0 /DUMP /old/ -dump "/dump " dump
check missing-store "$stores/empty" 255
check missing-legacy-store "$stores/empty" 255 /old
check missing-data "$stores/current-index-only" 255
check empty-index "$stores/empty-index" 255
check csv-is-folder "$stores/csv-is-folder" 255
check dump-keeps-csv "$stores/dump-keeps-csv" 0 /dump

unusual_store='the store \xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC'
unusual_store=$(printf '%b' "$unusual_store")
unusual_output=$(printf '%b' 'recovered \xC3\xBC')
check_recover recover-example-current "$stores/example-current" 0
check_recover_apart recover-example-legacy "$stores/example-legacy" 0 store out 1 /old
check_recover_apart recover-generated-current "$stores/generated-current" 0 store out 1
check_recover_apart recover-cut-current "$stores/cut-current" 0 "$unusual_store" "$unusual_output" 1
check_recover_apart recover-cut-legacy "$stores/cut-legacy" 0 store "$unusual_output" 1 --old
check_recover recover-damaged "$stores/damaged" 0
check_recover_apart recover-scrambled-current "$stores/scrambled-current" 0 store out 1
check_recover_apart recover-scrambled-legacy "$stores/scrambled-legacy" 0 store out 1 /old
check_recover_apart recover-missing-store "$stores/empty" 255 store out 1
check_recover recover-missing-legacy-store "$stores/empty" 255 /old
check_recover_apart recover-missing-data "$stores/current-index-only" 255 "$unusual_store" out 1
check_recover_apart recover-missing-output "$stores/example-current" 255 store out 0
check_recover recover-csv-is-folder "$stores/recovered-csv-is-folder" 255
check_recover recover-help "$stores/example-current" 0 --help
check_recover recover-misuse "$stores/example-current" 2 --bogus

expect_line missing-store-line "$work/missing-store/target.err" 'unable to open zandrel5.idx'
expect_line missing-legacy-store-line "$work/missing-legacy-store/target.err" 'unable to open zandrel.idx'
expect_line missing-data-line "$work/missing-data/target.err" 'unable to open zandrel5.dat'
expect_line csv-open-line "$work/csv-is-folder/target.err" 'unable to open zandrel.csv'
# The records all lie before the padding: the same lines as the small store.
if [ "$largest_file" -eq 1 ]; then
  expect_same largest-data-file-csv "$work/largest-data-file/target/zandrel.csv" \
    "$work/example-current/target/zandrel.csv"
fi
expect_line too-large-line "$work/too-large-data-file/target.err" 'unable to open zandrel5.dat'
expect_line no-entries-count "$work/no-entries/target.out" '0'
expect no-entries-file "$work/no-entries/target/zandrel.csv" ''
expect_line generated-current-count "$work/generated-current/target.out" '10000'
expect_line generated-legacy-count "$work/generated-legacy/target.out" '10000'
separator=/
[ "$windows_paths" -eq 1 ] && separator='\'
expect_line recover-missing-store-line "$work/recover-missing-store/target.err" \
  "unable to open ../store${separator}zandrel5.idx"
expect_line recover-missing-data-line "$work/recover-missing-data/target.err" \
  "unable to open ../$unusual_store${separator}zandrel5.dat"
expect_line recover-missing-output-line "$work/recover-missing-output/target.err" \
  'unable to open folder ../out'
expect_has_line recover-cut-current-output "$work/recover-cut-current/target.out" \
  "Output folder: $(target_path "$work/recover-cut-current/target/$unusual_output")"
expect_line recover-csv-open-line "$work/recover-csv-is-folder/target.err" \
  'unable to open zandrel-recovered.csv'
expect recover-example-current-file "$work/recover-example-current/target/zandrel-recovered.csv" ''
expect_has_line recover-example-current-found "$work/recover-example-current/target.out" \
  'Found outside the chain: no entries.'
# The chain keeps its first block; every other entry of the 10,000 is found.
found='Found outside the chain:'
expect_has_line recover-cut-current-chain "$work/recover-cut-current/target.out" \
  'The chain holds 1 block and 267 entries: what zandrel-export writes.'
expect_has_line recover-cut-current-found "$work/recover-cut-current/target.out" \
  "$found 9733 entries in 33 places, written to zandrel-recovered.csv."
expect_has_line recover-cut-legacy-found "$work/recover-cut-legacy/target.out" \
  "$found 9661 entries in 31 places, written to zandrel-recovered.csv."
expect dump-keeps-csv-file "$work/dump-keeps-csv/target/zandrel.csv" 'earlier export\r\n'
# The outputs kept beside the examples.
for layout in current legacy; do
  expected=$examples/$layout/expected
  if [ ! -d "$expected" ]; then
    skipped=$((skipped + 3))
    continue
  fi
  expect_same "example-$layout-file" "$work/example-$layout/target/zandrel.csv" "$expected/zandrel.csv"
  expect_same "example-$layout-count" "$work/example-$layout/target.out" <(as_written "$expected/count.txt")
  expect_same "example-$layout-dump" "$work/example-$layout-dump/target.err" <(as_written "$expected/dump.txt")
done

case_name="csv-lines"
case_failed=0
csv=$work/generated-current/target/zandrel.csv
# One CR LF per line: as many CR LF pairs as CR bytes, and no CR CR LF.
crlf_pairs=$(grep -c $'\r$' "$csv")
cr_bytes=$(tr -cd '\r' <"$csv" | wc -c)
[ -s "$csv" ] || fail "zandrel.csv is empty"
[ "$crlf_pairs" -eq "$cr_bytes" ] || fail "$cr_bytes CR bytes but $crlf_pairs CR LF line ends"
! grep -q $'\r\r' "$csv" || fail "CR CR in zandrel.csv"
[ "$case_failed" -eq 0 ] && passed=$((passed + 1))

echo "$platform-parity: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
