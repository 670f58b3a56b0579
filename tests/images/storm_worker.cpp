// A worker call that queues itself again each time it runs: the worker
// task never empties its queue.
#include "platform/svc.h"

extern "C" {

constinit int worker_runs = 0;

static void again() {
  ++worker_runs;
  RunInWorker(again);
}

int main() {
  RunInWorker(again);
  return 0;
}

}  // extern "C"
