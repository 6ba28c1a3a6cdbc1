#!/usr/bin/env bash
# One Windows test of veltrox.dll under Wine: wine_test.sh NAME. CTest gives
# the paths and the Wine settings in the environment (tests/windows/
# CMakeLists.txt). Each test works in a fresh folder of its own; every Wine
# command runs under a timeout, without a display unless the test is about
# windows (then under xvfb-run), and in unattended mode (VELTROX_CONSOLE)
# unless the test closes the windows itself. Exit 77 means skipped.
set -euo pipefail

name=$1
work=$WORK_ROOT/$name

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

fresh() {
  rm -rf "$work"
  mkdir -p "$work"
  cd "$work"
}

wineserver_run() {
  timeout -k 5 30 "$(dirname "$WINE")/wineserver" "$@" 2>/dev/null || true
}

wine_run() {
  timeout -k 5 45 "$WINE" "$@"
}

# The files of a run: parameters, materials and a closed box with one source
# and two receivers.
write_room() {
  printf '[Parameters]\nLevel=2\nTime=0.2\nPrecision=0.001\nHistory=-1\n' > VELTROX.INI
  printf '1 Plaster, 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1\n' > veltrox.mat
  cat > room.ray <<'ROOM'
EntityList
Face 0 1 4 0 0 0 10 0 0 10 8 0 0 8 0
Face 0 1 4 0 0 4 0 8 4 10 8 4 10 0 4
Face 0 1 4 0 0 0 0 8 0 0 8 4 0 0 4
Face 0 1 4 10 0 0 10 0 4 10 8 4 10 8 0
Face 0 1 4 0 0 0 0 0 4 10 0 4 10 0 0
Face 0 1 4 0 8 0 10 8 0 10 8 4 0 8 4
Source 2 2 1.5 5 4 1.5 0 omni.spk
Source 8 2 1.5 5 4 1.5 0 omni.spk
Receiver 7 5 1.2 8 5 1.2
Receiver 3 6 1.2 4 6 1.2
End
ROOM
  # The sum of the two sources' files, the second one 5 ms later and 3 dB down.
  printf '\nroomsum\nroom.__a\nroom.__b,5,-3\n' > room.lst
}

# A results file without what may differ between two builds: the platform
# word of the [Version] block, the build date and time, the run date and
# time of the [File] block, and how long the run took.
normalised() {
  sed -E -e 's/^(Program = Veltrox Trace for ).*/\1PLATFORM/' \
         -e 's/^((Date|Time) {4,5}= ).*/\1WHEN/' \
         -e 's/^(Processing time += ).*/\1HOW LONG/' "$1"
}

same_results() {
  local windows=$1 linux=$2
  [ -s "$windows" ] || fail "$windows missing or empty"
  [ -s "$linux" ] || fail "$linux missing or empty"
  grep -q '^Program = Veltrox Trace for Win32$' "$windows" || fail "$windows does not name Win32"
  if grep -q $'\r' "$windows"; then fail "$windows has CR LF line ends"; fi
  diff -u <(normalised "$linux") <(normalised "$windows") || fail "$windows differs from the Linux build's"
}

need_linux_build() {
  if [ ! -x "$LINUX_COMMAND" ]; then
    echo "SKIP: no Linux build at $LINUX_COMMAND to compare with"
    exit 77
  fi
}

# A line of a Windows program's output (its console writes CR LF).
expect_line() {
  tr -d '\r' < "$2" | grep -qxF -- "$1" || { cat "$2" >&2; fail "no line '$1' in $2"; }
}

case $name in
  ordinals)
    # The export table of the file itself: names and ordinals, nothing else.
    [ -x "$OBJDUMP" ] || { echo "SKIP: no objdump"; exit 77; }
    "$OBJDUMP" -p "$DLL" > exports.txt 2>&1 || fail "objdump failed"
    base=$(sed -nE 's/^Export Address Table -- Ordinal Base ([0-9]+).*/\1/p' exports.txt)
    [ "$base" = 1 ] || fail "ordinal base $base"
    sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' exports.txt |
      sed -nE 's/^\s*\[ *([0-9]+)\] (.*)$/\2 \1/p' | awk '{ print $1, $2 + 1 }' | sort > found.txt
    printf '%s\n' "SUM 2" "SUMMER 102" "Sum 6" "TRACE 1" "TRACER 101" "Trace 5" \
      "_Z3SumPKc 3" "_Z5TracePKc 4" | sort > expected.txt
    diff -u expected.txt found.txt || fail "export table differs"
    if "$OBJDUMP" -p "$DLL" | grep -qiE 'DLL Name: (libstdc|libgcc|libwinpthread)'; then
      fail "the DLL needs a MinGW runtime DLL beside it"
    fi
    ;;

  prefix)
    # A fresh Wine prefix for this build, made once before the other tests
    # (a server left running on the old one is stopped first).
    wineserver_run -k
    rm -rf "$WINEPREFIX"
    timeout -k 5 100 "$WINE" wineboot -i > "$WORK_ROOT.prefix.log" 2>&1 || { cat "$WORK_ROOT.prefix.log"; fail "wineboot"; }
    wineserver_run -w
    ;;

  stop_wine)
    wineserver_run -k
    ;;

  exports)
    fresh
    write_room
    VELTROX_CONSOLE=1 wine_run "$HOST" exports "$DLL" > out.txt 2>&1 || { cat out.txt; fail "exports"; }
    cat out.txt
    expect_line "exports ok" out.txt
    ;;

  trace_and_sum)
    need_linux_build
    mkdir -p "$work.linux"
    fresh
    rm -rf "$work.linux" && mkdir -p "$work.linux"
    # Hits, escaped pyramids and the balloon recorded too, so that every
    # kind of file a run writes (and the sort of the hits) is compared.
    (cd "$work.linux" && write_room && "$LINUX_COMMAND" trace room -S2 -E1 -B1 > trace.txt 2>&1 &&
      "$LINUX_COMMAND" sum room.lst > sum.txt 2>&1) || fail "the Linux build's run failed"
    write_room
    # Trace through its ordinal 1 (TRACE), Sum through its name.
    export VELTROX_CONSOLE=1
    wine_run "$HOST" call "$DLL" "#1" "room -S2 -E1 -B1" > trace.txt 2>&1 || { cat trace.txt; fail "Trace"; }
    expect_line "#1=1" trace.txt
    wine_run "$HOST" call "$DLL" Sum room.lst > sum.txt 2>&1 || { cat sum.txt; fail "Sum"; }
    expect_line "Sum=1" sum.txt
    for f in room.__a room.__b roomsum.___; do same_results "$f" "$work.linux/$f"; done
    for f in room.@_a room.@_b ball.ray escaped.ray veltrox.err; do
      [ -e "$work.linux/$f" ] || fail "the Linux build wrote no $f"
      cmp "$f" "$work.linux/$f" || fail "$f differs from the Linux build's"
    done
    ;;

  example_hall)
    # The bundled hall: two loudspeaker files, diffraction, reflections
    # randomised after the third.
    need_linux_build
    fresh
    cp "$SOURCE_DIR"/examples/hall/* .
    rm -rf "$work.linux" && cp -r "$SOURCE_DIR/examples/hall" "$work.linux"
    (cd "$work.linux" && "$LINUX_COMMAND" trace hall > trace.txt 2>&1) || fail "the Linux build's run failed"
    VELTROX_CONSOLE=1 wine_run "$HOST" call "$DLL" Trace "hall" > trace.txt 2>&1 || { cat trace.txt; fail "Trace"; }
    expect_line "Trace=1" trace.txt
    for f in hall.__a hall.__b; do same_results "$f" "$work.linux/$f"; done
    cmp veltrox.err "$work.linux/veltrox.err" || fail "veltrox.err differs from the Linux build's"
    ;;

  rundll32_tracer)
    need_linux_build
    fresh
    write_room
    # rundll32 calls TRACER with its own window, instance, the rest of its
    # command line and a show flag.
    # The 64-bit DLL needs the 64-bit rundll32, which only Wine's 64-bit
    # loader starts by that name.
    loader=$WINE
    [ "$ARCH" = x86_64 ] && loader=$WINE64
    [ -x "$loader" ] || fail "no Wine loader for $ARCH"
    VELTROX_CONSOLE=1 timeout -k 5 45 "$loader" rundll32 "$("$(dirname "$WINE")/winepath" -w "$DLL")",TRACER room -A0 \
      > out.txt 2>&1 || { cat out.txt; fail "rundll32"; }
    grep -qF "Writing room.___" out.txt || { cat out.txt; fail "rundll32 ran no trace"; }
    rm -rf "$work.linux" && mkdir -p "$work.linux"
    (cd "$work.linux" && write_room && "$LINUX_COMMAND" trace room -A0 > trace.txt 2>&1) || fail "the Linux build's run failed"
    same_results room.___ "$work.linux/room.___"
    ;;

  bad_input)
    fresh
    export VELTROX_CONSOLE=1
    # No parameter file: the load shows both messages and goes on.
    printf '1 Plaster, 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1\n' > veltrox.mat
    wine_run "$HOST" call "$DLL" Trace "nothing" > missing-ini.txt 2>&1 || { cat missing-ini.txt; fail "missing parameter file"; }
    expect_line "ERROR: Can't find file VELTROX.INI" missing-ini.txt
    expect_line "ERROR: Can't find the paragraph [Parameters]" missing-ini.txt
    # There is no model either: nothing traced, which is no success.
    expect_line "Trace=0" missing-ini.txt
    write_room
    # An invalid switch ("/" starts a switch on Windows): the message with
    # the switch, then the usage text; the run goes on with what was parsed.
    wine_run "$HOST" call "$DLL" Trace "room /L0 /K1 -L3" > switch.txt 2>&1 || { cat switch.txt; fail "invalid switch"; }
    expect_line "ERROR: Invalid parameter: K1" switch.txt
    expect_line "Veltrox Trace parameters:" switch.txt
    expect_line "Trace=1" switch.txt
    grep -qxF "Pyramids traced    = 8" room.__a || fail "the run after the invalid switch did not trace 8 pyramids"
    # An empty command line: the usage text alone; with no model name (each
    # call here loads the library afresh) nothing is traced, and 0.
    wine_run "$HOST" call "$DLL" Trace "" > empty.txt 2>&1 || { cat empty.txt; fail "empty line"; }
    expect_line "ERROR: Veltrox Trace parameters:" empty.txt
    expect_line "Trace=0" empty.txt
    # A model that does not exist: said, nothing traced, 0.
    wine_run "$HOST" call "$DLL" Trace "absent -L0" > absent.txt 2>&1 || { cat absent.txt; fail "absent model"; }
    grep -qF "WARNING: Can't open the model file absent.ray" absent.txt || { cat absent.txt; fail "no warning for the absent model"; }
    expect_line "Trace=0" absent.txt
    [ ! -e absent.__a ] || fail "a results file for a model that does not exist"
    # A hit file that cannot be created is fatal for the call, not for the
    # host: the call fails with 0 and the host goes on.
    mkdir room.@_a
    wine_run "$HOST" call "$DLL" Trace "room -L0 -S1" > fatal.txt 2>&1 || { cat fatal.txt; fail "fatal error"; }
    expect_line "ERROR: Can't create room.@_a" fatal.txt
    expect_line "Trace=0" fatal.txt
    rmdir room.@_a
    # Model lines the reader does not know: warned in the run's error log.
    sed 's/^Receiver 3 6/Speaker 3 6/' room.ray > odd.ray
    wine_run "$HOST" call "$DLL" Trace "odd -L0" > odd.txt 2>&1 || { cat odd.txt; fail "unknown entity"; }
    expect_line "Trace=1" odd.txt
    grep -qxF "Unknown entity in line 11: 'Speaker'" veltrox.err || { cat veltrox.err; fail "no warning for the unknown entity"; }
    # A list file that does not exist.
    wine_run "$HOST" call "$DLL" Sum "absent.lst" > nolist.txt 2>&1 || { cat nolist.txt; fail "absent list"; }
    expect_line "ERROR: Can't find file absent.lst" nolist.txt
    expect_line "Sum=0" nolist.txt  # a list that cannot be read fails the call
    ;;

  windows_names)
    fresh
    export VELTROX_CONSOLE=1
    write_room
    # The model name is lower-cased, so are the results' names; the speaker
    # file is the same file whatever the letter case of its name, so the
    # second source does not try it again.
    sed -e '0,/omni.spk/s//OMNI.SPK/' room.ray > upper.ray
    mv upper.ray Hall.ray
    wine_run "$HOST" call "$DLL" Trace "HALL.RAY -L0" > out.txt 2>&1 || { cat out.txt; fail "Trace"; }
    expect_line "Trace=1" out.txt
    [ -s hall.__a ] && [ -s hall.__b ] || { ls; fail "no lower-case results files"; }
    expect_line "Name        = hall.ray" hall.__a
    [ "$(grep -c "Can't load" veltrox.err)" = 1 ] || { cat veltrox.err; fail "the speaker file was tried again under another letter case"; }
    ;;

  boxes)
    [ -x "$XVFB_RUN" ] || { echo "SKIP: no xvfb-run"; exit 77; }
    fresh
    write_room
    rm VELTROX.INI
    unset VELTROX_CONSOLE
    wineserver_run -k
    wineserver_run -w
    # The real boxes of a load without a parameter file and of an invalid
    # switch, each answered OK from the host's timer; the run then goes on
    # with its real progress window.
    timeout -k 5 75 "$XVFB_RUN" -a -s "-screen 0 800x600x24" \
      "$WINE" explorer /desktop=veltrox,640x480 "$HOST" boxes "$DLL" "room -K1 -L0" \
      > out.txt 2>&1 || { cat out.txt; fail "boxes"; }
    wineserver_run -k
    cat out.txt
    expect_line "box=ERROR|Can't find file VELTROX.INI" out.txt
    expect_line "box=ERROR|Can't find the paragraph [Parameters]" out.txt
    expect_line "box=ERROR|Invalid parameter: K1" out.txt
    expect_line "boxes=3" out.txt
    expect_line "Trace=1" out.txt
    [ -s room.__a ] || fail "the run after the boxes wrote no results"
    ;;

  quit)
    [ -x "$XVFB_RUN" ] || { echo "SKIP: no xvfb-run"; exit 77; }
    fresh
    write_room
    unset VELTROX_CONSOLE
    wineserver_run -k
    wineserver_run -w
    # A quit message stops the run like a confirmed Cancel, without the
    # question, whichever pump takes it from the queue; when the run is over
    # it is in the queue again for the host's own loop.
    timeout -k 5 75 "$XVFB_RUN" -a -s "-screen 0 800x600x24" \
      "$WINE" explorer /desktop=veltrox,640x480 "$HOST" quit "$DLL" "room -L18" \
      > out.txt 2>&1 || { cat out.txt; fail "quit"; }
    wineserver_run -k
    cat out.txt
    expect_line "Trace=1" out.txt
    expect_line "quit=posted" out.txt
    expect_line "question=never" out.txt
    expect_line "quit left in the queue=yes" out.txt
    expect_line "quit code=7" out.txt
    grep -qxF "Pyramids traced    = 2097152" room.__a && fail "the quit did not stop the run"
    [ ! -e room.__b ] || fail "the second source was traced after the quit"
    ;;

  dialog)
    [ -x "$XVFB_RUN" ] || { echo "SKIP: no xvfb-run"; exit 77; }
    fresh
    write_room
    # Many pyramids, so that the run is still under way when the timer
    # looks (the window no longer slows it down); the Cancel button ends it.
    unset VELTROX_CONSOLE
    # The Wine server and its desktop start afresh on the virtual display: one
    # left from a test without a display could create no window.
    wineserver_run -k
    wineserver_run -w
    # Wine's own desktop draws the caption bar, as Windows would, since no
    # window manager runs on the virtual display.
    timeout -k 5 75 "$XVFB_RUN" -a -s "-screen 0 800x600x24" \
      "$WINE" explorer /desktop=veltrox,640x480 "$HOST" dialog "$DLL" "room -L18" progress.bmp \
      > out.txt 2>&1 || { cat out.txt; fail "dialog"; }
    wineserver_run -k
    cat out.txt
    expect_line "TRACER=1" out.txt
    expect_line "title=Veltrox Trace 1.6 - room.ray" out.txt
    expect_line "owner=host" out.txt
    expect_line "controls=46" out.txt
    expect_line "clipped labels=none" out.txt
    expect_line "picture=saved" out.txt
    expect_line "question=answered" out.txt
    expect_line "window after the run=gone" out.txt
    expect_line "dialog ok" out.txt
    [ -s progress.bmp ] || fail "no picture"
    ;;

  *)
    fail "unknown test $name"
    ;;
esac
echo "PASS: $name"
