# One-word entry points; see README.md.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all setup build demo test test-sanitize tidy bench fuzz clean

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

tidy: build
	run-clang-tidy -p build -quiet -j $(JOBS) -extra-arg=-Wno-unknown-warning-option '$(CURDIR)/(src|tests|tools|bench)/' >build/tidy.log 2>&1 || { grep -E 'warning:|error:' build/tidy.log; exit 1; }
	@echo "clang-tidy: no findings"

bench: build
	@bash tools/bench.sh build

# Every fuzz target at once for FUZZ_SECONDS, built with clang into build-fuzz (tools/fuzz.sh).
FUZZ_SECONDS ?= 180
fuzz:
	@bash tools/fuzz.sh $(FUZZ_SECONDS)

clean:
	rm -rf build build-sanitize build-fuzz
