# The project's commands. Each first makes sure the Debian packages are there.
.PHONY: all deps test demo live bench clean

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
	build/release/tools/qmphone/qmphone --script examples/demo.script --for 10m --screenshots demo-out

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

clean:
	rm -rf build demo-out
