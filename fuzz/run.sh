#!/bin/sh
# Runs every fuzz target (or those named) for FUZZ_SECONDS each, FUZZ_JOBS
# processes at a time through libFuzzer's -fork. New inputs go to
# build/fuzz/work/NAME, findings to build/fuzz/findings/NAME; the checked-in
# seeds under fuzz/corpus/NAME are read, never written.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
bin="$top/build/fuzz/fuzz"
seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-1}
targets=${*:-"feed_answer login_answer settings_file ipc_message elf_image bcfg_file script wav_png_assets peer_request"}
status=0
for t in $targets; do
  work="$top/build/fuzz/work/$t"
  findings="$top/build/fuzz/findings/$t"
  mkdir -p "$work" "$findings"
  set -- -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=120 -print_final_stats=1 \
    -artifact_prefix="$findings/"
  [ -f "$here/dict/$t.dict" ] && set -- "$@" -dict="$here/dict/$t.dict"
  [ "$jobs" -gt 1 ] && set -- "$@" -fork="$jobs" -ignore_crashes=1
  # The targets' own "finding:" lines also go here: with -fork libFuzzer
  # passes on only its jobs' "ERROR:" lines, so a job's reason would be lost.
  lines="$findings/finding-lines.txt"
  rm -f "$lines"
  echo "== $t: $seconds s, $jobs job(s)"
  if ! QM_FUZZ_FINDINGS="$lines" "$bin/fuzz_$t" "$@" "$work" "$here/corpus/$t" > "$findings/log.txt" 2>&1; then
    status=1
    echo "   finding: see $findings/"
  fi
  if [ -s "$lines" ]; then
    # Each reason once, the most frequent first, with how often it came.
    sort "$lines" | uniq -c | sort -rn | head -20 |
      awk '{ n = $1; sub(/^ *[0-9]+ /, ""); print "   " $0 (n > 1 ? " (" n " times)" : "") }'
  fi
  grep -E "stat::number_of_executed_units|stat::average_exec_per_sec|^#[0-9]+ +DONE" "$findings/log.txt" | sed 's/^/   /' || true
  # With -fork the jobs' totals come as "#N: cov: ... exec/s ..." lines.
  grep -E "^#[0-9]+: cov" "$findings/log.txt" | tail -1 | sed 's/^/   /' || true
done
exit $status
