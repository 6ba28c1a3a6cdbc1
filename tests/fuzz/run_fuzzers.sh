#!/usr/bin/env bash
# Runs every reader's fuzzer at once for SECONDS seconds (60 by default),
# each from a fresh corpus of its seeds (the examples, the test fixtures) and
# of the inputs kept in tests/fuzz/regressions/TARGET/. An input that makes a
# fuzzer fail (a memory error, undefined behaviour, a leak, a time-out, too
# much memory) is copied into that folder, so that the ordinary test build
# replays it from then on, and the step fails.
#   tests/fuzz/run_fuzzers.sh BUILD_DIR [SECONDS]
set -uo pipefail
build=${1:?usage: run_fuzzers.sh BUILD_DIR [SECONDS]}
seconds=${2:-60}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/veltrox-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

seeds() {
  case $1 in
    model) echo examples/*/*.ray ;;
    parameters) echo examples/*/VELTROX.INI ;;
    materials) echo examples/*/veltrox.mat ;;
    loudspeaker) echo examples/*/*.spk ;;
    results) echo tests/analysis/data/* docs/report-example.__a ;;
    sum_list) echo examples/sum/*.lst ;;
  esac
}

targets=(model parameters materials loudspeaker results sum_list)
declare -A pids
for target in "${targets[@]}"; do
  corpus=$work/$target/corpus
  mkdir -p "$corpus" "$work/$target/artifacts"
  # Named by their paths: the examples share file names.
  for seed in $(cd "$source_dir" && seeds "$target"); do
    cp "$source_dir/$seed" "$corpus/${seed//\//_}"
  done
  find "$source_dir/tests/fuzz/regressions/$target" -type f ! -name .gitkeep -exec cp {} "$corpus"/ \;
  "$build/tests/fuzz/fuzz_$target" "$corpus" -max_total_time="$seconds" -max_len=65536 \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/$target/artifacts/" >"$work/$target/log" 2>&1 &
  pids[$target]=$!
done

failed=0
for target in "${targets[@]}"; do
  if wait "${pids[$target]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$target/log" | grep -o '[0-9]*$')
    echo "fuzz_$target: ${runs:-?} inputs in ${seconds} s, no failure"
  else
    failed=1
    echo "fuzz_$target FAILED; its log ends:"
    tail -n 40 "$work/$target/log"
    for artifact in "$work/$target/artifacts"/*; do
      [ -f "$artifact" ] || continue
      kept=$source_dir/tests/fuzz/regressions/$target/$(basename "$artifact")
      cp "$artifact" "$kept"
      echo "kept as a regression case: ${kept#$source_dir/}"
    done
  fi
done
exit $failed
