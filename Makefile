# Thin wrapper around CMake. Each goal installs what is missing, configures and builds.
PACKAGES := cmake g++ lld make pkg-config qtbase5-dev qtbase5-dev-tools libssl-dev openssl \
            nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev libudev-dev \
            python3-jsonschema dbus-daemon dbus-bin libxml2-utils polkitd systemd
DEMO_PACKAGES := xvfb xauth
FUZZ_PACKAGES := clang libclang-rt-dev
FORMAT_PACKAGES := clang-format
JOBS ?= $(shell nproc)
TEST_DIR := build/test
RELEASE_DIR := build/release
BENCH_DIR := build/bench
FUZZ_DIR := build/fuzz
FUZZ_SECONDS ?= 60

.PHONY: deps demo-deps fuzz-deps test tsan demo tour bench fuzz release install format format-check clean

deps:
	@scripts/install-packages.sh $(PACKAGES)

demo-deps:
	@scripts/install-packages.sh $(PACKAGES) $(DEMO_PACKAGES)

fuzz-deps:
	@scripts/install-packages.sh $(PACKAGES) $(FUZZ_PACKAGES)

$(TEST_DIR)/CMakeCache.txt:
	cmake -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=Debug -DONDREL_SANITIZE=ON \
	      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g"

test: deps $(TEST_DIR)/CMakeCache.txt
	cmake --build $(TEST_DIR) -j$(JOBS)
	cd $(TEST_DIR) && ctest --output-on-failure -j$(JOBS)

# The thread-heavy test programs built with ThreadSanitizer in build/tsan, and run.
tsan: deps
	JOBS=$(JOBS) scripts/run-tsan.sh

$(RELEASE_DIR)/CMakeCache.txt:
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release -DONDREL_TESTS=OFF

release: deps $(RELEASE_DIR)/CMakeCache.txt
	cmake --build $(RELEASE_DIR) -j$(JOBS)

# The programs, ondrel-helper and its bus, polkit and desktop files below PREFIX (the system bus
# and polkit read /usr/share), staged below DESTDIR when given.
PREFIX ?= /usr
install: deps $(RELEASE_DIR)/CMakeCache.txt
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(RELEASE_DIR) -j$(JOBS) --target ondrel-tool ondrel-cli ondrel-helper
	DESTDIR=$(DESTDIR) cmake --install $(RELEASE_DIR)

demo: demo-deps $(RELEASE_DIR)/CMakeCache.txt
	cmake --build $(RELEASE_DIR) -j$(JOBS)
	scripts/run-demo.sh $(RELEASE_DIR)/ondrel-demo

# The demo under a virtual X server through scan, upgrade and analysis: docs/tour-*.png.
tour: demo-deps $(RELEASE_DIR)/CMakeCache.txt
	cmake --build $(RELEASE_DIR) -j$(JOBS) --target ondrel-demo
	scripts/run-tour.sh $(RELEASE_DIR)/ondrel-demo

bench: deps
	cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DONDREL_TESTS=OFF -DONDREL_BENCH=ON
	cmake --build $(BENCH_DIR) -j$(JOBS)
	scripts/run-benchmarks.sh $(BENCH_DIR)

$(FUZZ_DIR)/CMakeCache.txt:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DONDREL_FUZZ=ON \
	      -DONDREL_SANITIZE=ON -DONDREL_GUI=OFF -DONDREL_TESTS=OFF

# Builds the libFuzzer programs and runs each for FUZZ_SECONDS seconds.
fuzz: fuzz-deps $(FUZZ_DIR)/CMakeCache.txt
	cmake --build $(FUZZ_DIR) --target fuzzers -j$(JOBS)
	fuzz/run-fuzzers.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

# The layout rule of .clang-format: `format` applies it to every C++ file, `format-check`
# fails on the first file that does not follow it (CI runs it before the tests).
format:
	@scripts/install-packages.sh $(FORMAT_PACKAGES)
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

format-check:
	@scripts/install-packages.sh $(FORMAT_PACKAGES)
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

clean:
	rm -rf build
