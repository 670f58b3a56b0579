# The project's commands. Each first makes sure the Debian packages are there.
.PHONY: all deps test demo live bench starts clean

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
# served on loopback; open the address it prints. LIVE=127.0.0.1:8080 picks a port.
LIVE ?= 127.0.0.1:0
live: deps
	cmake --preset release
	cmake --build --preset release
	build/release/tools/qmphone/qmphone --serve $(LIVE)

bench: deps
	cmake --preset release
	cmake --build --preset release
	build/release/bench/qm_bench --benchmark_out=bench/results.json --benchmark_out_format=json

# The launcher started 100000 times, as often as once a minute for ten weeks.
starts: deps
	cmake --preset debug
	cmake --build --preset debug
	QM_LAUNCHER_STARTS=100000 build/debug/tests/qm_tests --gtest_filter='ProgramEdges.TheLauncherStarts*'

clean:
	rm -rf build demo-out
