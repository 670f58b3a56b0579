#!/bin/sh
# fuzz/run.sh shows a target's own "finding:" line with one job and with
# several (-fork), where libFuzzer passes on only its jobs' "ERROR:" lines.
# It runs in a scratch tree laid out as the checkout is, with a probe target
# built by clang's libFuzzer.
set -eu
source_dir=$1
clang=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/fuzz/corpus/probe" "$scratch/build/fuzz/fuzz"
cp "$source_dir/fuzz/run.sh" "$scratch/fuzz/"
printf y > "$scratch/fuzz/corpus/probe/seed"
"$clang" -std=c++20 -fsanitize=fuzzer -I"$source_dir" "$source_dir/tests/fuzz_run/finding_probe.cpp" \
  "$source_dir/fuzz/support/finding_line.cpp" -o "$scratch/build/fuzz/fuzz/fuzz_probe"
for jobs in 1 3; do
  out=$(FUZZ_SECONDS=3 FUZZ_JOBS=$jobs timeout 120 sh "$scratch/fuzz/run.sh" probe || true)
  if ! printf '%s\n' "$out" | grep -q "^   finding: the probe met an x"; then
    echo "FUZZ_JOBS=$jobs: the target's finding line is missing from:"
    printf '%s\n' "$out"
    exit 1
  fi
done
echo "the finding line is kept with one job and with several"
