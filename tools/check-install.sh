#!/usr/bin/env bash
# CI: QUILLMARK as a sysop's server gets it.
#  1. A build without tests and benchmarks, as a packager makes it: GoogleTest and Google
#     Benchmark may not even be looked for.
#  2. `cmake --install` into a scratch prefix: the installed program censors a fresh sample
#     base laid out as the README's example (messages on D:), and its manual page renders
#     without a warning.
#  3. The Debian package: built by CPack, unpacked with dpkg -x, its program run the same way;
#     lintian's errors where lintian is installed.
#     The package's conffile /etc/quillmark/quillmark.conf: the example, every line commented.
#  4. The examples: the crontab line and the systemd service's command, with its working
#     directory, run on such a base with the settings file the package installs, its settings
#     uncommented and its paths moved there, standing for /etc/quillmark/quillmark.conf; the
#     units verified by systemd-analyze where it is installed.
# Usage: bash tools/check-install.sh [BUILD_DIRECTORY]   (default build-install)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(mkdir -p "${1:-$repo/build-install}" && cd "${1:-$repo/build-install}" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "check-install: $*" >&2
  exit 1
}

echo "== a packager's build: the program alone"
cmake -S "$repo" -B "$build" -G Ninja --no-warn-unused-cli -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_TESTING=OFF -DQM_BENCHMARKS=OFF -DQM_WERROR=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null

# A sample base under $1 as the README lays it out: /srv/bbs/c is C: with the BBS in C:\WC and
# QUILLMARK's files in C:\QM, the message files in D:\MSGS\ on /srv/bbs/d.
make_base() {
  "$build/tools/make_sample_base" --seed 1995 --size 256K \
    --messages-drive "D=$1/srv/bbs/d" "$1/srv/bbs/c" >/dev/null
}

# The screen text in $2 shows a normal end that censored messages; $1 names the run.
expect_censored() {
  local checked replaced
  checked=$(grep -o 'Total messages checked: [0-9]*' "$2" | grep -o '[0-9]*$' || true)
  replaced=$(grep -o 'Total words replaced: [0-9]*' "$2" | grep -o '[0-9]*$' || true)
  if [ -z "$checked" ] || [ "$checked" = 0 ] || [ -z "$replaced" ] || [ "$replaced" = 0 ]; then
    cat "$2" >&2
    fail "$1: no message censored"
  fi
  echo "$1: $checked messages checked, $replaced words replaced"
}

# Runs the program $2 on a fresh base in $scratch/$1.
run_on_base() {
  local tree=$scratch/$1
  make_base "$tree"
  (cd "$tree/srv/bbs/c/QM" && printf kkkk | env -i PATH=/usr/bin:/bin HOME="$tree/home" \
    QUILLMARK_DRIVES="C=$tree/srv/bbs/c;D=$tree/srv/bbs/d" WCHOME='C:\WC' \
    QUILLMARK_PATH='C:\QM' QUILLMARK_JOURNAL="$tree/journal" "$2" >"$tree/screen.txt" 2>&1) ||
    fail "$1: status $?"
  [ ! -e "$tree/srv/bbs/c/QM/QUILLMAR.ERR" ] || fail "$1: an error record was written"
  expect_censored "$1" "$tree/screen.txt"
}

# The manual page $1 renders without a warning.
lint_manual() {
  local out
  out=$(groff -man -ww -z "$1" 2>&1) || fail "groff: $out"
  [ -z "$out" ] || fail "groff warns about $1: $out"
  if command -v mandoc >/dev/null; then
    mandoc -T lint -W warning "$1" || fail "mandoc warns about $1"
  fi
  if command -v man >/dev/null; then
    out=$(MANWIDTH=80 man --warnings -l "$1" 2>&1 >/dev/null) || fail "man -l: $out"
    [ -z "$out" ] || fail "man -l warns about $1: $out"
  fi
}

echo "== cmake --install into a scratch prefix"
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/quillmark share/man/man1/quillmark.1 share/doc/quillmark/README.md \
  share/doc/quillmark/LICENSE share/doc/quillmark/examples/quillmark.service \
  share/doc/quillmark/examples/quillmark.timer share/doc/quillmark/examples/crontab \
  share/doc/quillmark/examples/logrotate share/doc/quillmark/examples/dosbox.conf \
  share/doc/quillmark/examples/dosemu2.conf share/doc/quillmark/examples/quillmark.conf; do
  [ -f "$prefix/$file" ] || fail "cmake --install did not install $file"
done
"$prefix/bin/quillmark" --version | grep -q '^License MIT' || fail "--version names no licence"
run_on_base installed "$prefix/bin/quillmark"
grep -qx "ExecStart=$prefix/bin/quillmark" "$prefix/share/doc/quillmark/examples/quillmark.service" ||
  fail "the installed service does not run the installed program"
lint_manual "$prefix/share/man/man1/quillmark.1"
echo "manual page: no warnings"

echo "== the Debian package"
rm -f "$build"/quillmark_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/quillmark_*_*.deb)
echo "built $(basename "$deb")"
root=$scratch/root
dpkg -x "$deb" "$root"
for file in usr/bin/quillmark usr/share/man/man1/quillmark.1.gz usr/share/doc/quillmark/copyright \
  usr/share/doc/quillmark/changelog.gz usr/share/doc/quillmark/examples/quillmark.service; do
  [ -f "$root/$file" ] || fail "the package holds no $file"
done
dpkg-deb -f "$deb" Depends | grep -q libc6 || fail "the package has no shlibdeps dependencies"
cmp -s "$root/etc/quillmark/quillmark.conf" "$repo/contrib/quillmark.conf" ||
  fail "the package's /etc/quillmark/quillmark.conf is not the example"
! grep -q '^[^#]' "$root/etc/quillmark/quillmark.conf" ||
  fail "the package's settings file sets something"
# (The listing is read whole first: grep -q leaving early would end dpkg-deb by SIGPIPE.)
listing=$(dpkg-deb -c "$deb")
grep -q ' \./etc/quillmark/quillmark\.conf$' <<<"$listing" ||
  fail "dpkg-deb -c lists no /etc/quillmark/quillmark.conf"
dpkg-deb -I "$deb" conffiles | grep -qx /etc/quillmark/quillmark.conf ||
  fail "/etc/quillmark/quillmark.conf is not a conffile"
run_on_base package "$root/usr/bin/quillmark"
gzip -dc "$root/usr/share/man/man1/quillmark.1.gz" >"$scratch/quillmark.1"
lint_manual "$scratch/quillmark.1"
if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" || fail "lintian reports errors"
  echo "lintian: no errors"
else
  echo "lintian not installed: not checked"
fi

echo "== the examples"
binary=$root/usr/bin/quillmark
examples=$root/usr/share/doc/quillmark/examples

# The package's settings file as a sysop edits it for the base under $1: every setting
# uncommented, its paths moved there, written to $1/quillmark.conf. The journal's line stays
# commented, so that each run keeps the journal where its own default puts it.
edit_settings() {
  sed -e '/^#QUILLMARK_JOURNAL=/!s/^#\([A-Z_]*=\)/\1/' -e "s#/srv/bbs#$1/srv/bbs#g" \
    "$root/etc/quillmark/quillmark.conf" >"$1/quillmark.conf"
  grep -q '^QUILLMARK_DRIVES=' "$1/quillmark.conf" || fail "the settings file maps no drive"
}

# The crontab line as cron's /bin/sh runs it: \% is a %. It holds no setting: the run reads
# them from the settings file.
tree=$scratch/cron
make_base "$tree"
edit_settings "$tree"
line=$(grep -v '^#' "$examples/crontab" | grep . | head -n 1)
grep -qxF -- "        $line" "$repo/README.md" || fail "the README's crontab line is not the example's"
line=$(cut -d' ' -f6- <<<"$line")
line=${line//'\%'/%}
line=${line//\/srv\/bbs/$tree/srv/bbs}
line=${line//\/usr\/bin\/quillmark/$binary}
line=${line//\/run\/lock/$tree}
# cron gives the job the user's HOME; the journal goes under it.
env -i PATH=/usr/bin:/bin HOME="$tree/home" QUILLMARK_CONFIG="$tree/quillmark.conf" sh -c "$line" ||
  fail "crontab line: status $?"
ls "$tree/home/.local/state/quillmark/journal/"*.qmj >/dev/null || fail "crontab line: no journal"
grep -q '^==== [0-9-]* [0-9:]*$' "$tree/srv/bbs/c/QM/SCREEN.TXT" || fail "crontab line: no dated line"
expect_censored "crontab line" "$tree/srv/bbs/c/QM/SCREEN.TXT"

# The service's command with its Environment= values, if any (a backslash written twice
# there), and the settings file, from its WorkingDirectory=, standard input empty as
# StandardInput=null has it.
tree=$scratch/systemd
make_base "$tree"
edit_settings "$tree"
unit=$examples/quillmark.service
# StateDirectory= gives the service STATE_DIRECTORY; its journal goes there.
grep -qx 'StateDirectory=quillmark' "$unit" || fail "the service has no StateDirectory="
settings=(PATH=/usr/bin:/bin STATE_DIRECTORY="$tree/state" QUILLMARK_CONFIG="$tree/quillmark.conf")
while IFS= read -r value; do
  value=${value#\"}
  value=${value%\"}
  value=${value//\\\\/\\}
  settings+=("${value//\/srv\/bbs/$tree/srv/bbs}")
done < <(sed -n 's/^Environment=//p' "$unit")
workdir=$(sed -n 's/^WorkingDirectory=//p' "$unit")
command=$(sed -n 's/^ExecStart=//p' "$unit")
[ "$command" = /usr/bin/quillmark ] || fail "the service runs $command"
(cd "${workdir//\/srv\/bbs/$tree/srv/bbs}" && env -i "${settings[@]}" "$binary" </dev/null \
  >"$tree/journal.txt" 2>&1) || fail "service command: status $?"
[ ! -e "$tree/srv/bbs/c/QM/QUILLMAR.ERR" ] || fail "service command: an error record was written"
expect_censored "systemd service" "$tree/journal.txt"
ls "$tree/state/journal/"*.qmj >/dev/null || fail "service command: no journal"

# The settings file's example, every setting uncommented and its paths moved to a base:
# `check` finds the base ready.
tree=$scratch/conf
make_base "$tree"
sed -e 's/^#\([A-Z_]*=\)/\1/' -e "s#/srv/bbs#$tree/srv/bbs#g" -e "s#/var/lib/quillmark#$tree/state#g" \
  "$examples/quillmark.conf" >"$tree/quillmark.conf"
(cd "$tree/srv/bbs/c/QM" && env -i PATH=/usr/bin:/bin "$binary" check --config "$tree/quillmark.conf" \
  >"$tree/check.txt" 2>&1) || { cat "$tree/check.txt" >&2; fail "settings file example: status $?"; }
tail -n 1 "$tree/check.txt" | grep -qx ready || fail "settings file example: check is not ready"
echo "settings file example: check is ready"

if command -v systemd-analyze >/dev/null; then
  # The units as installed, their program and manual page those of the unpacked package.
  mkdir -p "$scratch/units"
  sed "s#^ExecStart=/usr/bin/quillmark#ExecStart=$binary#" "$unit" >"$scratch/units/quillmark.service"
  cp "$examples/quillmark.timer" "$scratch/units/"
  MANPATH=$root/usr/share/man systemd-analyze verify "$scratch/units/quillmark.service" \
    "$scratch/units/quillmark.timer" || fail "systemd-analyze verify failed"
  echo "systemd-analyze verify: the service and the timer are accepted"
else
  echo "systemd-analyze not installed: units not verified"
fi
echo "check-install: all passed"
