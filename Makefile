# The project's commands. Each first makes sure the Debian packages are there.
.PHONY: all deps test demo live bench starts fuzz faults clean

all: test

deps:
	@scripts/install-deps

test: deps
	cmake --preset debug
	cmake --build --preset debug
	ctest --preset debug

demo: deps
	cmake --preset release
	cmake --build --preset release
	build/release/tools/qmphone/qmphone --script examples/demo.script --account none --for 10m --screenshots demo-out

# The live page: the phone with the demo account and the built-in service,
# served on loopback; open the address it prints. LIVE=127.0.0.1:8080 picks a port,
# LIVE_SCRIPT another opening scene. Only the runner and what it runs are built.
# Ctrl-C ends the runner with 130, which is how it is meant to end here. On a
# terminal the runner is a job of its own (set -m), so Ctrl-C reaches the
# runner alone and make ends quietly after it.
LIVE ?= 127.0.0.1:0
LIVE_SCRIPT ?= examples/live.script
live: deps
	cmake --preset release
	cmake --build --preset release --target qmphone
	@bash -c 'if [ -t 0 ]; then set -m; fi; \
	  build/release/tools/qmphone/qmphone --serve "$$1" --script "$$2"; status=$$?; \
	  [ $$status -eq 0 ] || [ $$status -eq 130 ] || exit $$status' live $(LIVE) $(LIVE_SCRIPT)

bench: deps
	cmake --preset release
	cmake --build --preset release
	build/release/bench/qm_bench --benchmark_out=bench/results.json --benchmark_out_format=json

# The launcher started 100000 times, as often as once a minute for ten weeks.
starts: deps
	cmake --preset debug
	cmake --build --preset debug
	QM_LAUNCHER_STARTS=100000 build/debug/tests/qm_tests --gtest_filter='ProgramEdges.TheLauncherStarts*'

# Every fuzz target for FUZZ_SECONDS each (default 60); FUZZ_JOBS > 1 uses
# libFuzzer's -fork. The program images come from the ARM cross compiler.
fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz
	FUZZ_SECONDS=$${FUZZ_SECONDS:-60} FUZZ_JOBS=$${FUZZ_JOBS:-1} fuzz/run.sh

# The full failure-point runs of the agent's life (a quick part is in make test).
faults: deps
	cmake --preset debug
	cmake --build --preset debug
	QM_FAULTS_FULL=1 build/debug/tests/qm_tests --gtest_filter='FailurePoints*'

clean:
	rm -rf build demo-out
