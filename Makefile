# One-word entry points; see README.md.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
CONFIGURE = cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release

.PHONY: all setup setup-demo build program demo test test-sanitize soak tidy lint bench fuzz \
	install package clean

all: build

setup:
	@bash tools/setup.sh test

setup-demo:
	@bash tools/setup.sh demo

# Everything: the program, the tests and the benchmarks, with warnings as errors.
build: setup
	$(CONFIGURE) -DBUILD_TESTING=ON -DQM_BENCHMARKS=ON -DQM_WERROR=ON >/dev/null
	cmake --build build -j $(JOBS)

# The program and the sample generator only, without the tests' libraries; a build directory
# that is already configured keeps its settings.
program: setup-demo
	@[ -f build/CMakeCache.txt ] || \
	  $(CONFIGURE) -DBUILD_TESTING=OFF -DQM_BENCHMARKS=OFF >/dev/null
	cmake --build build -j $(JOBS) --target quillmark make_sample_base

demo: program
	@bash tools/demo.sh build

# The program, its manual page and its documentation under $(DESTDIR)$(PREFIX).
install: program
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)"

# The Debian package build/quillmark_VERSION_ARCH.deb.
package: program
	cd build && cpack -G DEB

test: build
	cd build && ctest --output-on-failure -j $(JOBS)

test-sanitize: setup
	cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQM_SANITIZE=ON -DQM_BENCHMARKS=OFF -DQM_WERROR=ON >/dev/null
	cmake --build build-sanitize -j $(JOBS)
	cd build-sanitize && ctest --output-on-failure -j $(JOBS)

# The whole fault and crash sweeps: a run with every DOS call failing in turn in each way it can
# fail, and stopped dead after every change to the host's files (then also undone from its
# journal); the built binary killed at many moments of a run then undone; and the whole
# host-level campaign: the built program with every host call on the tree failing in turn,
# special files in place of its inputs, kills at random moments and nodes appending beside it
# (make test runs a seeded sample of each; QM_SWEEP_SEED and QM_CAMPAIGN_SEED pick another).
soak: build
	cd build && QM_SWEEP=all ./qm_sweep_tests
	cd build && QM_SWEEP=all QUILLMARK_BINARY="$(CURDIR)/build/quillmark" \
	  ./qm_e2e_tests --gtest_filter='KillDuringARun.*'
	cd build && QM_CAMPAIGN=all QUILLMARK_BINARY=$(CURDIR)/build/quillmark ./qm_campaign_tests

tidy: build
	run-clang-tidy -p build -quiet -j $(JOBS) -extra-arg=-Wno-unknown-warning-option '$(CURDIR)/(src|tests|tools|bench)/' >build/tidy.log 2>&1 || { grep -E 'warning:|error:' build/tidy.log; exit 1; }
	@echo "clang-tidy: no findings"

# The habits CI holds: every source formatted as .clang-format says, and every include on its
# own floor or below (tools/check_layers.sh).
lint: setup
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror
	bash tools/check_layers.sh

bench: build
	@bash tools/bench.sh build

# Every fuzz target at once for FUZZ_SECONDS, built with clang into build-fuzz (tools/fuzz.sh).
FUZZ_SECONDS ?= 180
fuzz: setup
	@bash tools/fuzz.sh $(FUZZ_SECONDS)

clean:
	rm -rf build build-sanitize build-install build-fuzz
