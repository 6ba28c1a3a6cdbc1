#!/usr/bin/env bash
# install_test.sh BUILD_DIR TEST_DIR CC CMAKE CPACK
# Everything happens in a temporary folder, removed at the end; the .deb is
# installed with dpkg (and removed again) only as root with CI set.
set -euo pipefail
build=$1 here=$2 cc=$3 cmake=$4 cpack=$5
work=$(mktemp -d)
installed_deb=
cleanup() {
  if [ -n "$installed_deb" ]; then dpkg --purge veltrox >/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }
libdir=$(cd "$prefix" && ls -d lib*/libveltrox.so.1 | head -1 | xargs dirname)
for f in bin/veltrox "$libdir/libveltrox.so.1" "$libdir/libveltrox.so" include/veltrox/veltrox.h \
  "$libdir/cmake/veltrox/veltroxConfig.cmake" "$libdir/cmake/veltrox/veltroxConfigVersion.cmake" \
  "$libdir/pkgconfig/veltrox.pc" share/man/man1/veltrox.1 share/bash-completion/completions/veltrox \
  share/doc/veltrox/command-line.md share/doc/veltrox/python.md share/veltrox/examples/hall/hall.ray; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
soname=$(objdump -p "$prefix/$libdir/libveltrox.so.1" | awk '$1 == "SONAME" {print $2}')
[ "$soname" = libveltrox.so.1 ] || fail "soname is '$soname'"

# A small room for each consumer, in a folder of its own: the library reads
# VELTROX.INI and veltrox.mat from the current folder when it is loaded.
room() {
  mkdir -p "$1"
  printf '[Parameters]\nFormat = 1.2\n' >"$1/VELTROX.INI"
  printf '1 Plaster, 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1\n' >"$1/veltrox.mat"
  cp "$here/../support/box_room.ray" "$1/room.ray"
}

# 1. find_package(veltrox)
room "$work/run-cmake"
"$cmake" -S "$here/consumer" -B "$work/consumer-cmake" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_BUILD_RPATH="$prefix/$libdir" >"$work/c1.log" 2>&1 ||
  { cat "$work/c1.log"; fail "configuring the find_package consumer"; }
"$cmake" --build "$work/consumer-cmake" >>"$work/c1.log" 2>&1 || { cat "$work/c1.log"; fail "building it"; }
(cd "$work/run-cmake" && "$work/consumer-cmake/consumer" 2>"$work/c1.err") ||
  { cat "$work/c1.err"; fail "the find_package consumer"; }
grep -q '^ Direct Wave = ' "$work/run-cmake/room.__a" || fail "no receiver block from the find_package consumer"

# 2. pkg-config veltrox
room "$work/run-pc"
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
[ "$(pkg-config --modversion veltrox)" = 1.6 ] || fail "pkg-config --modversion veltrox"
# shellcheck disable=SC2046
"$cc" -o "$work/consumer-pc" "$here/consumer/consumer.c" $(pkg-config --cflags --libs veltrox) \
  -Wl,-rpath,"$(pkg-config --variable=libdir veltrox)" || fail "building the pkg-config consumer"
(cd "$work/run-pc" && "$work/consumer-pc" 2>"$work/c2.err") || { cat "$work/c2.err"; fail "the pkg-config consumer"; }

# 3. The installed command loads the installed library, not the build tree's.
room "$work/run-cmd"
# (grep -q reads no further than the match, so it reads from a string, not
# from a pipe whose writer pipefail would see killed)
headers=$(objdump -p "$prefix/bin/veltrox")
grep -Eq 'R(UN)?PATH +\$ORIGIN/\.\./lib' <<<"$headers" || fail "no RPATH \$ORIGIN/../lib"
LD_DEBUG=files "$prefix/bin/veltrox" -C "$work/run-cmd" trace room -L1 2>"$work/cmd.err" ||
  { cat "$work/cmd.err"; fail "installed veltrox trace"; }
grep -q "calling init: $prefix/$libdir/libveltrox.so.1" "$work/cmd.err" ||
  fail "the installed command did not load $prefix/$libdir/libveltrox.so.1"
[ -f "$work/run-cmd/room.__a" ] || fail "the installed command wrote no results"

# 4. The manual page and the completion cover every subcommand of the help.
help=$("$prefix/bin/veltrox" --help)
subcommands=$(sed -n 's/^.*veltrox \[-C DIR\] \([a-z]*\).*$/\1/p' <<<"$help" | sort -u)
[ -n "$subcommands" ] || fail "no subcommands in the help"
man=$prefix/share/man/man1/veltrox.1
warnings=$(groff -man -ww -z "$man" 2>&1) || true
[ -z "$warnings" ] || fail "groff warns about veltrox.1: $warnings"
for s in $subcommands; do
  grep -q "^\.SS $s" "$man" || fail "veltrox.1 has no section for $s"
  "$prefix/bin/veltrox" "$s" --help >/dev/null || fail "veltrox $s --help"
done
for word in '\\-A' '\\-B' '\\-C' '\\-D' '\\-E' '\\-F' '\\-H' '\\-L' '\\-N' '\\-P' '\\-R' '\\-S' '\\-T' '\\-U' \
  'threads' 'csv' 'json' 'svg' 'VELTROX.INI' 'veltrox.mat' 'veltrox.err' 'escaped.ray' 'ball.ray' \
  '^\.SH EXIT STATUS' '^\.B 130' '^\.B 2$'; do
  grep -q -- "$word" "$man" || fail "veltrox.1 does not mention $word"
done
completed=$(bash -c 'source "$1"; COMP_WORDS=(veltrox ""); COMP_CWORD=1; _veltrox; echo "${COMPREPLY[*]}"
  COMP_WORDS=(veltrox trace room -); COMP_CWORD=3; _veltrox; echo "${COMPREPLY[*]}"' _ \
  "$prefix/share/bash-completion/completions/veltrox")
for s in $subcommands -C --help --version -A0 -L -S --threads; do
  grep -qw -- "$s" <<<"$completed" || fail "the completion does not offer $s"
done

# 5. cpack -G DEB
(cd "$work" && "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack -G DEB"; }
deb=$(ls "$work"/package/veltrox_*.deb)
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/veltrox ./usr/lib/libveltrox.so.1 ./usr/include/veltrox/veltrox.h \
  ./usr/lib/pkgconfig/veltrox.pc ./usr/share/man/man1/veltrox.1; do
  grep -q " $f" <<<"$contents" || fail "the package lacks $f"
done
[ "$(dpkg-deb -f "$deb" Version)" = 1.6 ] || fail "the package's version"
if [ "$(id -u)" = 0 ] && [ -n "${CI:-}" ]; then
  if dpkg -s veltrox >/dev/null 2>&1; then fail "a veltrox package is installed already"; fi
  installed_deb=yes
  dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i"; }
  room "$work/run-deb"
  /usr/bin/veltrox -C "$work/run-deb" trace room -L1 2>/dev/null || fail "the packaged command"
  [ -f "$work/run-deb/room.__a" ] || fail "the packaged command wrote no results"
  pkg-config --exists veltrox || fail "pkg-config of the package"
  dpkg --purge veltrox >/dev/null
  installed_deb=
  echo "the .deb installed and removed again"
else
  echo "the .deb was made; installing it with dpkg is left to CI (root with CI set)"
fi
echo "install test passed"
