#!/bin/sh
# gdb_NAME: runs a program in the phone with its gdb stub, and gdb-multiarch
# on the program's image, connected to the stub.
#
#   sh phone_gdb.sh GDB IMAGE QMPHONE [RUNNER OPTIONS...]
#
# The runner picks a free loopback port and says which in its output; gdb
# connects there. With QM_GDB_BATCH=FILE in the environment gdb runs
# FILE's commands in batch mode. The exit status is the runner's.
set -u
if [ $# -lt 3 ]; then
  echo "usage: phone_gdb.sh GDB IMAGE QMPHONE [RUNNER OPTIONS...]" >&2
  exit 2
fi
gdb=$1 image=$2 qmphone=$3
shift 3
if [ -z "$gdb" ] || ! command -v "$gdb" >/dev/null 2>&1; then
  echo "gdb_: no gdb-multiarch found; install it or configure with -DQM_GDB=PATH" >&2
  exit 2
fi

# A build target runs in the build folder, so a relative name would be looked
# up there.
if [ -n "${QM_GDB_BATCH:-}" ] && [ ! -r "$QM_GDB_BATCH" ]; then
  echo "gdb_: QM_GDB_BATCH: cannot read $QM_GDB_BATCH (give its absolute path: the target runs in the build folder)" >&2
  exit 2
fi

dir=$(mktemp -d) || exit 3
trap 'rm -rf "$dir"' EXIT
mkfifo "$dir/out" || exit 3

# Its own session: a Ctrl-C typed at gdb is for gdb (which interrupts the
# phone through the stub), not a signal that ends the runner.
setsid "$qmphone" "$@" --gdb 127.0.0.1:0 >"$dir/out" &
runner=$!
exec 3<"$dir/out"

port=
while IFS= read -r line <&3; do
  printf '%s\n' "$line"
  case $line in
    "qmphone: gdb stub at 127.0.0.1:"*)
      port=${line#"qmphone: gdb stub at 127.0.0.1:"}
      port=${port%%;*}
      break
      ;;
  esac
done
if [ -z "$port" ]; then
  # The runner ended before it listened: a usage or setup error, said above.
  wait "$runner"
  exit $?
fi
# The rest of the runner's output (its timeline), as it comes.
cat <&3 &
drain=$!

# A Ctrl-C at gdb is gdb's; this script only waits it out.
trap ':' INT
if [ -n "${QM_GDB_BATCH:-}" ]; then
  "$gdb" -q -batch -nx "$image" -ex "target remote 127.0.0.1:$port" -x "$QM_GDB_BATCH"
else
  "$gdb" -q "$image" -ex "target remote 127.0.0.1:$port"
fi

# gdb has detached, killed the run or gone; the runner ends by itself then,
# or when a signal here is passed on to it (it is in a session of its own).
trap 'kill -INT "$runner" 2>/dev/null' INT
trap 'kill -TERM "$runner" 2>/dev/null' TERM
while :; do
  wait "$runner"
  status=$?
  kill -0 "$runner" 2>/dev/null || break
done
wait "$drain"
exit $status
