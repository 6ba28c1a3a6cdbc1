# Thin front end to CMake. `make test` checks the format of the sources,
# builds the release and the sanitizer build and runs every test in both,
# tidies the sources changed by the last commits, then cross-builds the
# Windows DLL (64-bit and 32-bit) and runs its tests under Wine, fuzzes the
# file readers for a minute when clang is present, and ends with one line
# saying what ran and what was skipped.
JOBS ?= $(shell nproc)
WINDOWS_PRESETS := windows-x64 windows-x86
# Each part of `make test` leaves one line here for the closing summary.
SUMMARY := build/test-summary
# ran NAME PRESET: the line of a preset whose tests all passed.
ran = mkdir -p $(SUMMARY) && echo "ran: $(2) ($$(ctest --preset $(2) -N | sed -n 's/^Total Tests: //p') tests)" > $(SUMMARY)/$(1)

.PHONY: all test test-release test-asan test-windows test-fuzz check-format format check-tidy \
  build windows bench demo clean

all: build

build:
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

test: check-format test-release check-tidy test-asan test-windows test-fuzz
	@sh tools/test_summary.sh $(SUMMARY) release asan windows fuzz format tidy

test-release:
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	ctest --preset release -j $(JOBS)
	@$(call ran,release,release)

test-asan:
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)
	@$(call ran,asan,asan)

# The C and C++ files of src/, app/, tests/ and bench/ are formatted with the
# project's .clang-format; `make format` formats them. Skipped without
# clang-format.
check-format:
	@mkdir -p $(SUMMARY); rm -f $(SUMMARY)/format
	@if command -v clang-format-14 >/dev/null || command -v clang-format >/dev/null; then \
	  JOBS=$(JOBS) tools/check-format && echo "ran: format" > $(SUMMARY)/format; \
	else \
	  echo "check-format: clang-format is missing (bash .ci/install-deps installs it); format check skipped"; \
	  echo "skipped: the format check (clang-format is missing; bash .ci/install-deps installs it)" \
	    > $(SUMMARY)/format; \
	fi

format:
	JOBS=$(JOBS) tools/check-format --fix

# clang-tidy over the sources of src/ and app/ changed since
# VELTROX_TIDY_BASE (default HEAD~1; on a branch, e.g. VELTROX_TIDY_BASE=main),
# committed or not; tools/tidy-changed FILE... tidies chosen files. It reads
# the release build's compile commands. Skipped without clang-tidy.
check-tidy:
	@mkdir -p $(SUMMARY); rm -f $(SUMMARY)/tidy
	@test -f build/release/compile_commands.json || cmake --preset release
	@JOBS=$(JOBS) tools/tidy-changed --summary $(SUMMARY)/tidy

# The Windows results are compared with the Linux build's, hence `build`.
# Without the cross compilers or Wine (bash .ci/install-deps installs them)
# the Windows tests are skipped with a note rather than failed. The first
# failure ends them, so that a Wine that hangs costs one test's time limit.
test-windows: build
	@mkdir -p $(SUMMARY); rm -f $(SUMMARY)/windows
	@if command -v x86_64-w64-mingw32-g++ >/dev/null && command -v i686-w64-mingw32-g++ >/dev/null \
	    && command -v wine >/dev/null; then \
	  for preset in $(WINDOWS_PRESETS); do \
	    cmake --preset $$preset && cmake --build --preset $$preset -j $(JOBS) \
	      && ctest --preset $$preset -j 2 --stop-on-failure || exit 1; \
	  done; \
	  $(call ran,windows-x64,windows-x64); $(call ran,windows-x86,windows-x86); \
	  cat $(SUMMARY)/windows-x64 $(SUMMARY)/windows-x86 > $(SUMMARY)/windows; \
	else \
	  echo "test-windows: MinGW-w64 or Wine is missing (bash .ci/install-deps installs them); Windows tests skipped"; \
	  echo "skipped: the Windows tests (MinGW-w64 or Wine is missing; bash .ci/install-deps installs them)" \
	    > $(SUMMARY)/windows; \
	fi

# The six readers' fuzzers run side by side for FUZZ_SECONDS each, so the
# step costs about that long; a failing input is kept under
# tests/fuzz/regressions/ and the step fails. Skipped without clang.
FUZZ_SECONDS ?= 60
test-fuzz:
	@mkdir -p $(SUMMARY); rm -f $(SUMMARY)/fuzz
	@if command -v clang++ >/dev/null; then \
	  cmake --preset fuzz && cmake --build --preset fuzz -j $(JOBS) \
	    && tests/fuzz/run_fuzzers.sh build/fuzz $(FUZZ_SECONDS) || exit 1; \
	  echo "ran: fuzz (six readers, $(FUZZ_SECONDS) s each)" > $(SUMMARY)/fuzz; \
	else \
	  echo "test-fuzz: clang is missing (bash .ci/install-deps installs it); fuzzing skipped"; \
	  echo "skipped: fuzzing (clang is missing; bash .ci/install-deps installs it)" > $(SUMMARY)/fuzz; \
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
