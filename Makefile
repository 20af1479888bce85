# The two commands a newcomer needs: `make demo` and `make test`.
JOBS ?= 2

.PHONY: all build demo test clean

all: build

build:
	scripts/install-deps.sh build
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build build -j$(JOBS)

demo: build
	scripts/demo.sh

test:
	scripts/test.sh

clean:
	rm -rf build build-*
