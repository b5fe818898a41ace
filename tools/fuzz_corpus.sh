#!/usr/bin/env bash
# The seed corpora of the fuzz targets, made from sample BBS trees of the sample generator and,
# for the high-water file, from runs of the program on them.
#   bash tools/fuzz_corpus.sh BUILD_DIRECTORY OUTPUT_DIRECTORY
# BUILD_DIRECTORY holds tools/make_sample_base and quillmark. OUTPUT_DIRECTORY is made afresh
# with one folder of seeds per target, named after the target; the input layouts are those
# the targets' own comments describe.
set -euo pipefail
build=$(cd "$1" && pwd)
rm -rf "$2"
mkdir -p "$2"
out=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
targets=(exclude_list_fuzz host_config_fuzz program_config_fuzz word_list_fuzz
  conference_walk_fuzz high_water_fuzz message_scan_fuzz)
for target in "${targets[@]}"; do mkdir -p "$out/$target"; done

# A byte of the value given, and a 16-bit number as two little-endian bytes.
byte() { printf '%b' "\\x$(printf %02x $(($1 & 255)))"; }
le16() {
  byte "$1"
  byte $(($1 >> 8))
}

# The program's run on a tree, as the demo runs it; the screen text is not kept.
run_program() {
  (cd "$1/QM" && printf 'kkkkkkkk' | QUILLMARK_DRIVES="C=$1" WCHOME='C:\WC' \
    QUILLMARK_PATH='C:\QM' QUILLMARK_DOS_VERSION=6.22 QUILLMARK_JOURNAL=off \
    "$build/quillmark" >/dev/null)
}

# Seed, bytes of messages, words. The second tree is the one the walk's target walks.
bases=("1995 256K 12" "7 12K 12" "3 64K 200" "11 32K 1000")
for base in "${bases[@]}"; do
  read -r seed size words <<<"$base"
  tree=$work/tree-$seed
  summary=$("$build/tools/make_sample_base" --seed "$seed" --size "$size" --words "$words" "$tree")
  # "sample BBS tree in DIR: N conferences, ..." names conferences 0 to N - 1; the generator
  # puts the locked conference after the content ones, then the excluded one.
  conferences=$(sed -n 's/.*: \([0-9]*\) conferences.*/\1/p' <<<"$summary")
  last=$((conferences - 1))
  excluded=$(sed -n 's/^EXCLUDE=\([0-9]*\).*/\1/p' "$tree/QM/QUILLMAR.CFG")
  locked=$((excluded - 1))
  name=s$seed

  # The exclusion list: the tree's own and lists over its conference numbers.
  x=$out/exclude_list_fuzz
  printf '%s' "$excluded" >"$x/$name-own"
  printf '0-%s' "$last" >"$x/$name-all"
  printf '%s,%s' "$locked" "$excluded" >"$x/$name-pair"
  printf ' %s - %s ,,%s,' "$locked" "$last" "$excluded" >"$x/$name-blanks"
  printf '%s.5,%s-%s,%s' "$locked" "$last" "$locked" "$excluded" >"$x/$name-backwards"

  # QUILLMAR.CFG and variants of it.
  c=$out/program_config_fuzz
  cfg=$tree/QM/QUILLMAR.CFG
  cp "$cfg" "$c/$name"
  tr 'A-Z' 'a-z' <"$cfg" >"$c/$name-lower"
  sed 's/^PRIVATE=NO/PRIVATE=YES/; s/^WORDFILE=/WORDFILE=C:\\QM\\DATA\\/' "$cfg" >"$c/$name-private"
  sed 's/^DATAPATH=.*/DATAPATH=   \r/; s/^LOGFILE=.*/LOGFILE= \r/' "$cfg" >"$c/$name-blank"
  grep -v '^DATAPATH=' "$cfg" >"$c/$name-no-datapath" || true
  tr -d '\r' <"$cfg" >"$c/$name-lf"
  # Floods of blank lines before the keys and after them, up to the 1 MiB the readers take.
  flood() { head -c "$1" /dev/zero | tr '\0' "$2"; }
  { flood 524288 '\n'; cat "$cfg"; } >"$c/$name-flood-before"
  { cat "$cfg"; flood 262144 ' '; flood 262144 '\r'; } >"$c/$name-flood-after"

  # The word file.
  w=$out/word_list_fuzz
  list=$tree/QM/DATA/WORDS.TXT
  cp "$list" "$w/$name"
  tr 'A-Z' 'a-z' <"$list" | tr -d '\r' >"$w/$name-lower-lf"
  # One line more than the list holds, and lines at the longest a word may be and one past it.
  { cat "$list"; printf 'ONE MORE\r\n'; } >"$w/$name-one-more"
  for length in 1023 1024; do
    { cat "$list"; head -c "$length" /dev/zero | tr '\0' 'Q'; printf '\r\n'; } \
      >"$w/$name-line-$length"
  done
  { cat "$list"; flood 524288 '\n'; } >"$w/$name-flood-after"

  # MAKEWILD.DAT: as written, its first 1,280 bytes, cut short of its counts, and as a 3.x file.
  h=$out/host_config_fuzz
  makewild=$tree/WC/MAKEWILD.DAT
  cp "$makewild" "$h/$name"
  head -c 1280 "$makewild" >"$h/$name-1280"
  head -c 1106 "$makewild" >"$h/$name-short"
  cp "$makewild" "$h/$name-v3"
  printf '\x043.30' | dd of="$h/$name-v3" conv=notrunc status=none
  dd if="$makewild" of="$h/$name-v3" bs=1 skip=1105 seek=801 count=4 conv=notrunc status=none
  # Counts at their limits and one past them: 32,760 for a 4.x file, 1,000 for a 3.x one.
  for count in 32760 32761; do
    cp "$makewild" "$h/$name-areas-$count"
    le16 "$count" | dd of="$h/$name-areas-$count" bs=1 seek=1105 conv=notrunc status=none
    cp "$makewild" "$h/$name-conferences-$count"
    le16 "$count" | dd of="$h/$name-conferences-$count" bs=1 seek=1107 conv=notrunc status=none
  done
  for count in 1000 1001; do
    cp "$h/$name-v3" "$h/$name-v3-areas-$count"
    le16 "$count" | dd of="$h/$name-v3-areas-$count" bs=1 seek=801 conv=notrunc status=none
    cp "$h/$name-v3" "$h/$name-v3-conferences-$count"
    le16 "$count" | dd of="$h/$name-v3-conferences-$count" bs=1 seek=803 conv=notrunc status=none
  done

  # CONFDESC.DAT with the tree's counts (the generator's default of 20 file areas).
  wk=$out/conference_walk_fuzz
  { le16 $((last - 1)); le16 19; cat "$tree/WC/CONFDESC.DAT"; } >"$wk/$name"
  { le16 32759; le16 19; cat "$tree/WC/CONFDESC.DAT"; } >"$wk/$name-to-the-end"

  # The high-water files of two runs: QUILLMAR.DAT of the first, and the second's copy of it.
  run_program "$tree"
  run_program "$tree"
  hw=$out/high_water_fuzz
  { le16 "$last"; le16 0; cat "$tree/QM/DATA/QUILLMAR.DAT"; } >"$hw/$name"
  { le16 "$last"; le16 $((1 << (excluded % 16))); cat "$tree/QM/DATA/QUILLMAR.TMP"; } \
    >"$hw/$name-excluded"
  { le16 "$last"; le16 0; flood 524288 '\n'; cat "$tree/QM/DATA/QUILLMAR.DAT"; } \
    >"$hw/$name-flood-before"

  # The scan: the word file and the first bytes of each content conference's message file
  # (as the generator wrote it, before the runs), with and without a mark, a fault or PRIVATE=.
  s=$out/message_scan_fuzz
  fresh=$work/fresh-$seed
  "$build/tools/make_sample_base" --seed "$seed" --size "$size" --words "$words" "$fresh" \
    >/dev/null
  words_bytes=$(wc -c <"$list")
  for ((n = 0; n < locked; ++n)); do
    message_file=$fresh/WC/MSGS/MSG$n.DAT
    [ -f "$message_file" ] || continue
    room=$((12000 - 6 - words_bytes))
    ((room > 0)) || continue
    for take in 2500 8000; do
      ((take <= room)) || take=$room
      for settings in "0 0 0" "1 0 3" "4 3 0" "8 2 0"; do
        read -r flags nth mark <<<"$settings"
        {
          byte "$flags"
          byte "$nth"
          le16 "$mark"
          le16 "$words_bytes"
          cat "$list"
          head -c "$take" "$message_file"
        } >"$s/$name-$n-$take-$flags"
      done
    done
  done
done

for target in "${targets[@]}"; do
  count=$(find "$out/$target" -type f | wc -l)
  echo "$target: $count seeds"
done
