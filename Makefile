# Thin front end to CMake. `make test` builds the release and the sanitizer
# build and runs every test in both.
JOBS ?= $(shell nproc)

.PHONY: all test test-release test-asan build bench clean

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

bench: build
	./build/release/bench/veltrox_bench

clean:
	rm -rf build
