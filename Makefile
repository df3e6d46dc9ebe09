# Top-level entry points. `make demo` and `make test` do all the set-up on a
# fresh machine: they install the packages, configure, build and run.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# The core built once more with AddressSanitizer, UBSan and warnings as
# errors, and without the window: a stray Widgets include, a warning or a
# memory error fails `make test-sanitize`.
SANITIZE_DIR ?= build-sanitize
SANITIZE_FLAGS = -DLINKVANE_GUI=OFF -DLINKVANE_WERROR=ON -DLINKVANE_SANITIZE=ON -DLINKVANE_BENCHMARKS=OFF
# The sets of scripts/install-deps.sh a target installs, and the parts it
# configures: the demo needs only the build set, so it configures neither the
# tests nor the benchmarks. (Target variables reach the targets' prerequisites.)
DEPS = build test
TESTS = ON
BENCHMARKS = OFF
demo: DEPS = build
demo: TESTS = OFF
benchmarks: DEPS = build test bench
benchmarks: BENCHMARKS = ON
# ccache finds its results again from any checkout folder.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true

.PHONY: all deps configure build test test-sanitize demo benchmarks package format clean

all: build

deps:
	bash scripts/install-deps.sh $(DEPS)

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	    -DLINKVANE_TESTS=$(TESTS) -DLINKVANE_BENCHMARKS=$(BENCHMARKS) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600

test-sanitize: deps
	cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(SANITIZE_FLAGS)
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	cd $(SANITIZE_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 900

# The demo runs linkvane-cli alone: only it (and what it links) is built.
demo: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target linkvane-cli
	bash scripts/demo.sh $(BUILD_DIR)

# The Debian package, linkvane_VERSION_ARCH.deb in the build folder.
package: build
	cd $(BUILD_DIR) && cpack -G DEB

benchmarks: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks

format:
	find src tests benchmarks -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR)
