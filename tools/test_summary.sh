#!/bin/sh
# test_summary.sh DIR PART... : the closing line of `make test`, from the line
# that each part left in DIR ("ran: ..." or "skipped: ..."); a part that left
# none did not run.
dir=$1
shift
ran=
skipped=
for part in "$@"; do
  if [ ! -f "$dir/$part" ]; then
    skipped="${skipped:+$skipped, }$part (did not run)"
    continue
  fi
  while IFS= read -r line; do
    case $line in
      ran:*) ran="${ran:+$ran, }${line#ran: }" ;;
      skipped:*) skipped="${skipped:+$skipped, }${line#skipped: }" ;;
    esac
  done <"$dir/$part"
done
echo "make test: ran ${ran:-nothing}; skipped ${skipped:-nothing}"
