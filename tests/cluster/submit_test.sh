#!/usr/bin/env bash
# veltrox submit on a real one-node Slurm cluster (run under
# tools/slurm-one-node): the bundled hall traced per source and in receiver
# groups, each run summed, against the same run on this machine; then a run
# whose second task fails. Usage: submit_test.sh VELTROX SOURCE_DIR
set -euo pipefail
veltrox=$1
hall=$2/examples/hall
work=$(mktemp -d /tmp/veltrox-submit.XXXXXX)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# A copy of the hall's inputs, with a list file that sums the two sources.
copy() {
  mkdir -p "$work/$1"
  cp "$hall"/{VELTROX.INI,hall.ray,veltrox.mat,omni.spk,loudspeaker.spk} "$work/$1/"
  printf '\nhall_sum.ray\nhall.__a,0\nhall.__b,12,-3\n\n' >"$work/$1/hall.lst"
}

# The file without the lines that tell when it was written and how long the
# run took.
without_clock() {
  grep -v -e '^Date ' -e '^Time ' -e '^Processing time ' "$1"
}

same() {
  cmp -s <(without_clock "$work/whole/$2") <(without_clock "$work/$1/$2") ||
    fail "$1/$2 differs from the run on this machine"
}

copy whole
(cd "$work/whole" && "$veltrox" trace hall && "$veltrox" sum hall.lst) 2>/dev/null

copy per-source
(cd "$work/per-source" && "$veltrox" submit hall --per-source --batch 1 --sum hall.lst --wait) ||
  fail "submit --per-source"
for f in hall.__a hall.__b hall_sum.___; do same per-source "$f"; done
ls "$work"/per-source/hall.slurm-*_1.out >/dev/null || fail "no log of the second task"

copy groups
(cd "$work/groups" && "$veltrox" submit hall --receiver-groups 3 --sum hall.lst --wait) ||
  fail "submit --receiver-groups"
for f in hall.__a hall.__b hall_sum.___; do same groups "$f"; done
[ -f "$work/groups/hall.r3-5.__b" ] || fail "no file of the second receiver group"

# The second source's results cannot be written (a folder has its name): its
# task fails, the dependent job is cancelled and --wait says which task.
copy failing
mkdir "$work/failing/hall.__b"
if (cd "$work/failing" && "$veltrox" submit hall --per-source --batch 1 --wait 2>"$work/errors"); then
  fail "submit --wait succeeded with a failed task"
fi
grep -q 'task 1 (source 2) of job [0-9]* failed' "$work/errors" || fail "no failed task named: $(cat "$work/errors")"
grep -q 'was cancelled' "$work/errors" || fail "the dependent job was not cancelled: $(cat "$work/errors")"

# Resuming traces only the missing source again.
rmdir "$work/failing/hall.__b"
(cd "$work/failing" && "$veltrox" submit hall --per-source --batch 1 --resume --wait) ||
  fail "submit --resume"
[ "$(grep -c '^#SBATCH --array=1$' "$work/failing/hall.trace.sbatch")" = 1 ] ||
  fail "--resume submitted more than the missing task"
same failing hall.__b
echo "submit per source, per receiver group, a failed task and its resumption: passed"
