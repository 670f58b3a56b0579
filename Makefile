# The project's commands. Each first makes sure the Debian packages are there.
.PHONY: all deps test demo bench clean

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

bench: deps
	cmake --preset release
	cmake --build --preset release
	build/release/bench/qm_bench --benchmark_out=bench/results.json --benchmark_out_format=json

clean:
	rm -rf build demo-out
