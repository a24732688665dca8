# The two commands of the README:  make run  and  make test.
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/test
WIN_DIR := build/win

.PHONY: all deps build run test win win-test bench clean

all: build

deps:
	@bash scripts/install-deps.sh

build: deps
	@cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMIVANE_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(RELEASE_DIR) -j $(JOBS) --target lumivane

run: build
	./$(RELEASE_DIR)/bin/lumivane

test: deps
	@cmake -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=Debug -DLUMIVANE_SANITIZE=ON -DLUMIVANE_WERROR=ON >/dev/null
	@cmake --build $(TEST_DIR) -j $(JOBS)
	cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory win-test

# The Windows program, cross-built: build/win/Lumivane/ (unzip-and-run folder) and its zip.
# Tcl/Tk for Windows is built once into a cache folder outside the checkout.
win: deps
	@prefix="$$(bash scripts/build-win-tcltk.sh)" && \
	  cmake -S . -B $(WIN_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
	    -DLUMIVANE_WERROR=ON -DLUMIVANE_WIN_TCLTK="$$prefix" >/dev/null
	@cmake --build $(WIN_DIR) -j $(JOBS)

# The Windows tests under wine; the end-to-end test reads ramps with the Linux build's probe.
win-test: win
	LUMIVANE_RAMP_PROBE=$(abspath $(TEST_DIR))/bin/ramp_probe bash tests/win/run-wine-tests.sh $(WIN_DIR)

bench: deps
	@cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DLUMIVANE_BUILD_TESTS=OFF -DLUMIVANE_BUILD_BENCH=ON >/dev/null
	@cmake --build build/bench -j $(JOBS)
	@set -e; for b in build/bench/bin/bench_*; do echo "== $$b"; "$$b"; done

clean:
	rm -rf build
