#include <benchmark/benchmark.h>

#include <iostream>

#include "bench/figures.h"

// Google Benchmark's own main, then the figures of the run next to their goals.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  qmbench::print_summary(std::cout);
  return 0;
}
