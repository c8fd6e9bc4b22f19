# The front door. `make demo` runs the simulated host with the extension and the demo project;
# `make test` builds and runs every test suite, the Windows build's under Wine and the Linux ARM
# builds' module, protocol and poller programs under qemu-user included; `make dist` packs the release archives for Linux (x86-64,
# aarch64, armv7l) and Windows into build/dist/, with the ReaPack repository index for them;
# `make install` puts the release module into REAPER's UserPlugins.
JOBS ?= $(shell nproc)
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
BUILD_PACKAGES := cmake g++ make libgtest-dev libgmock-dev libxml2-utils
FUZZ_PACKAGES := clang libclang-rt-14-dev
BENCH_PACKAGES := libbenchmark-dev nlohmann-json3-dev rapidjson-dev
WINDOWS_PACKAGES := g++-mingw-w64-x86-64-posix wine wine64 googletest
WINDOWS_TOOLCHAIN := -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake
# Linux on 64-bit and 32-bit ARM: Debian's cross compilers, the programs run under qemu-user.
ARM_ARCHES := aarch64 armv7l
ARM_PACKAGES := g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user googletest
VERSION := $(shell sed -n 's/^project.tallywick VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
# Where a release's files are downloaded from: RELEASE_URL/VERSION/<file>. ReaPack users add
# RELEASE_URL/index.xml, where the newest release's index.xml is published. Without it the index
# points at a placeholder address (and `make dist` says so). PREVIOUS_INDEX, the index.xml of the
# release before, keeps its versions in the new index; WEBSITE_URL and ISSUES_URL are the links
# the index offers (both default to RELEASE_URL).
RELEASE_URL ?=
PREVIOUS_INDEX ?=
export WEBSITE_URL ISSUES_URL
FUZZ_SECONDS ?= 60
FUZZ_SMOKE_SECONDS ?= 5
SOAK_SECONDS ?= 60

.PHONY: all deps release demo test test-debug test-asan test-tsan test-windows test-arm \
  $(addprefix test-,$(ARM_ARCHES)) fuzz fuzz-smoke bench dist install uninstall clean soak

all: release

deps:
	@scripts/ensure-packages $(BUILD_PACKAGES)

release: deps
	cmake -S . -B build/release $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DTALLYWICK_TESTS=OFF \
	  -DTALLYWICK_OUTPUT_DIR=$(CURDIR)/build
	cmake --build build/release -j $(JOBS)

demo: release
	@if [ -x build/tallywick-host ]; then \
	  exec build/tallywick-host --project sim/projects/demo.json; \
	else echo "the simulated host is not built yet: release build done"; fi

test: test-debug test-asan test-tsan fuzz-smoke test-windows test-arm

test-debug: deps
	cmake -S . -B build/debug $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug
	cmake --build build/debug -j $(JOBS)
	ctest --test-dir build/debug --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B build/asan $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DTALLYWICK_SANITIZE=address,undefined
	cmake --build build/asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir build/asan --output-on-failure -j $(JOBS)

test-tsan: deps
	cmake -S . -B build/tsan $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DTALLYWICK_SANITIZE=thread
	cmake --build build/tsan -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --test-dir build/tsan --output-on-failure -j $(JOBS) -L threaded --no-tests=ignore

# The Windows module and programs, cross-built with MinGW-w64 and tested under Wine.
test-windows: deps
	@scripts/ensure-packages $(WINDOWS_PACKAGES)
	cmake -S . -B build/windows $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug $(WINDOWS_TOOLCHAIN)
	cmake --build build/windows -j $(JOBS)
	scripts/run-wine-tests build/windows -j $(JOBS)

# The Linux ARM builds (64-bit and 32-bit), each in build/<arch>: the programs listed in
# tallywick_emulated_tests (tests/CMakeLists.txt) run under qemu-user.
test-arm: $(addprefix test-,$(ARM_ARCHES))

$(addprefix test-,$(ARM_ARCHES)): test-%: deps
	@scripts/ensure-packages $(ARM_PACKAGES)
	cmake -S . -B build/$* $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/linux-$*.cmake
	cmake --build build/$* -j $(JOBS) --target emulated_tests
	ctest --test-dir build/$* --output-on-failure -j $(JOBS) -L emulated

dist: deps
	@scripts/ensure-packages $(WINDOWS_PACKAGES) $(ARM_PACKAGES)
	cmake -S . -B build/dist-linux-x86_64 $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DTALLYWICK_TESTS=OFF
	cmake --build build/dist-linux-x86_64 -j $(JOBS) --target reaper_tallywick tallywick-console
	for arch in $(ARM_ARCHES); do \
	  cmake -S . -B build/dist-linux-$$arch $(GENERATOR) -DCMAKE_BUILD_TYPE=Release \
	    -DTALLYWICK_TESTS=OFF -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/linux-$$arch.cmake && \
	  cmake --build build/dist-linux-$$arch -j $(JOBS) --target reaper_tallywick tallywick-console \
	  || exit 1; \
	done
	cmake -S . -B build/dist-windows-x86_64 $(GENERATOR) -DCMAKE_BUILD_TYPE=Release \
	  -DTALLYWICK_TESTS=OFF $(WINDOWS_TOOLCHAIN)
	cmake --build build/dist-windows-x86_64 -j $(JOBS) --target reaper_tallywick tallywick-console
	scripts/make-dist build build/dist $(VERSION) "$(RELEASE_URL)" "$(PREVIOUS_INDEX)"

# Into ${REAPER_RESOURCE_PATH:-~/.config/REAPER}/UserPlugins, for REAPER on Linux.
install: release
	@scripts/install-module install build/reaper_tallywick.so

uninstall:
	@scripts/install-module uninstall reaper_tallywick.so

fuzz-build: deps
	@scripts/ensure-packages $(FUZZ_PACKAGES)
	cmake -S . -B build/fuzz $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DTALLYWICK_TESTS=OFF -DTALLYWICK_FUZZ=ON -DTALLYWICK_SANITIZE=address,undefined
	cmake --build build/fuzz -j $(JOBS)

fuzz: fuzz-build
	scripts/run-fuzzers build/fuzz $(FUZZ_SECONDS)

fuzz-smoke: fuzz-build
	scripts/run-fuzzers build/fuzz $(FUZZ_SMOKE_SECONDS)

# The network fault scenarios of tests/network_faults_test.cpp run for longer (each at least
# SOAK_SECONDS, dead link 30 s, host stall 10 s, a console moving faders throughout) and print
# what they measured: reconnect times, acknowledged controls, host memory at start and end. Then
# the seeded console storm of tests/console_storm_test.cpp runs for SOAK_SECONDS. The server's
# log goes to build/soak-log.txt.
soak: deps
	cmake -S . -B build/debug $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug
	cmake --build build/debug -j $(JOBS) --target network_faults_test console_storm_test \
	  control_targets_property_test
	TALLYWICK_SOAK_SECONDS=$(SOAK_SECONDS) build/debug/tests/network_faults_test 2> build/soak-log.txt
	TALLYWICK_SOAK_SECONDS=$(SOAK_SECONDS) build/debug/tests/console_storm_test 2>> build/soak-log.txt
	TALLYWICK_SOAK_SECONDS=$(SOAK_SECONDS) build/debug/tests/control_targets_property_test \
	  --gtest_filter='*Property*' 2>> build/soak-log.txt

bench: deps
	@scripts/ensure-packages $(BENCH_PACKAGES)
	cmake -S . -B build/bench $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DTALLYWICK_TESTS=OFF -DTALLYWICK_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	@for b in build/bench/bench/*_bench; do echo "== $$b"; $$b || exit 1; done

clean:
	rm -rf build
