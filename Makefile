# The two commands a newcomer needs: `make demo` and `make test`.
JOBS ?= 2

.PHONY: all build demo test fuzz clean bench soak soak-kills

all: build

build:
	scripts/install-deps.sh build
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build build -j$(JOBS)

demo: build
	scripts/demo.sh

test:
	scripts/test.sh

fuzz:
	scripts/fuzz.sh

# Every test many times beside busy processes (flaky tests); the station
# killed at random moments, its records compared with what the devices took.
soak:
	scripts/soak.sh

soak-kills: build
	scripts/kill-soak.sh build

# Upload figures against the simulated device, then whole-process figures.
bench:
	scripts/install-deps.sh build bench
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build build-bench -j$(JOBS)
	build-bench/bench/quillet-bench --json bench/results.json
	build-bench/bench/quillet-records-bench --json bench/records.json --dir build-bench
	bench/history.sh build-bench
	build-bench/bench/quillet-history-bench --json bench/history.json --cli build-bench/cli/quillet-cli
	bench/line64.sh build-bench
	bench/lines.sh build-bench "32 64 128 256" bench/results.json
	bench/whole-process.sh build-bench
	/usr/bin/python3 bench/web_serve.py build-bench
	bench/station.sh build-bench 32 bench/results.json

clean:
	rm -rf build build-*
