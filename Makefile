# Thin front end to CMake. `make test` builds the release and the sanitizer
# build and runs every test in both.
JOBS ?= $(shell nproc)

.PHONY: all test test-release test-asan build bench demo clean

all: build

build:
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

test: test-release test-asan

test-release:
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	ctest --preset release -j $(JOBS)

test-asan:
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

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
