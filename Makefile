# One-word entry points; see README.md.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all setup build demo test test-sanitize bench clean

all: build

setup:
	@bash tools/setup.sh

build: setup
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build build -j $(JOBS)

demo: build
	@bash tools/demo.sh build

test: build
	cd build && ctest --output-on-failure -j $(JOBS)

test-sanitize: setup
	cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQM_SANITIZE=ON -DQM_BENCHMARKS=OFF >/dev/null
	cmake --build build-sanitize -j $(JOBS)
	cd build-sanitize && ctest --output-on-failure -j $(JOBS)

bench: build
	@bash tools/bench.sh build

clean:
	rm -rf build build-sanitize
