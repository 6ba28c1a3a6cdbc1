# Thin front end to CMake. `make test` builds the release and the sanitizer
# build and runs every test in both, then cross-builds the Windows DLL (64-bit
# and 32-bit) and runs its tests under Wine, and fuzzes the file readers for a
# minute when clang is present.
JOBS ?= $(shell nproc)
WINDOWS_PRESETS := windows-x64 windows-x86

.PHONY: all test test-release test-asan test-windows test-fuzz build windows bench demo clean

all: build

build:
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

test: test-release test-asan test-windows test-fuzz

test-release:
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	ctest --preset release -j $(JOBS)

test-asan:
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

# The Windows results are compared with the Linux build's, hence `build`.
# Without the cross compilers or Wine (bash .ci/install-deps installs them)
# the Windows tests are skipped with a note rather than failed. The first
# failure ends them, so that a Wine that hangs costs one test's time limit.
test-windows: build
	@if command -v x86_64-w64-mingw32-g++ >/dev/null && command -v i686-w64-mingw32-g++ >/dev/null \
	    && command -v wine >/dev/null; then \
	  for preset in $(WINDOWS_PRESETS); do \
	    cmake --preset $$preset && cmake --build --preset $$preset -j $(JOBS) \
	      && ctest --preset $$preset -j 2 --stop-on-failure || exit 1; \
	  done; \
	else \
	  echo "test-windows: MinGW-w64 or Wine is missing (bash .ci/install-deps installs them); Windows tests skipped"; \
	fi

# The six readers' fuzzers run side by side for FUZZ_SECONDS each, so the
# step costs about that long; a failing input is kept under
# tests/fuzz/regressions/ and the step fails. Skipped without clang.
FUZZ_SECONDS ?= 60
test-fuzz:
	@if command -v clang++ >/dev/null; then \
	  cmake --preset fuzz && cmake --build --preset fuzz -j $(JOBS) \
	    && tests/fuzz/run_fuzzers.sh build/fuzz $(FUZZ_SECONDS); \
	else \
	  echo "test-fuzz: clang is missing (bash .ci/install-deps installs it); fuzzing skipped"; \
	fi

windows:
	for preset in $(WINDOWS_PRESETS); do \
	  cmake --preset $$preset && cmake --build --preset $$preset -j $(JOBS) || exit 1; \
	done

# Traces the bundled lecture hall and reports its room-acoustic parameters.
demo: build
	./build/release/veltrox -C examples/hall trace hall
	./build/release/veltrox report examples/hall/hall.__a examples/hall/hall.__b
	@echo
	@echo "Results: examples/hall/hall.__a (omnidirectional source), examples/hall/hall.__b (loudspeaker)"
	@echo "Error log: examples/hall/veltrox.err"

bench: build
	./build/release/bench/veltrox_bench

clean:
	rm -rf build
