# The two commands of the README:  make run  and  make test.
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/test
WIN_DIR := build/win

.PHONY: all deps build run test win win-test bench install uninstall deb clean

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

# The Windows tests under wine; the hotkey test reads wine's ramp with a tool of the Linux build.
win-test: win
	LUMIVANE_LINUX_TOOLS=$(abspath $(TEST_DIR))/bin bash tests/win/run-wine-tests.sh $(WIN_DIR)

# make install [PREFIX=/usr/local] [DESTDIR=...]: the program, its menu entry and icons.
PREFIX ?= /usr/local
install: deps
	@cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMIVANE_BUILD_TESTS=OFF -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	@cmake --build $(RELEASE_DIR) -j $(JOBS)
	cmake --install $(RELEASE_DIR)

# Removes what the last make install laid down (its list is kept in the build folder).
uninstall:
	@test -f $(RELEASE_DIR)/install_manifest.txt || { echo "nothing installed from $(RELEASE_DIR)"; exit 1; }
	@while IFS= read -r f || [ -n "$$f" ]; do rm -fv "$(DESTDIR)$$f"; done < $(RELEASE_DIR)/install_manifest.txt
	@rmdir -v --ignore-fail-on-non-empty "$(DESTDIR)$(PREFIX)/lib/lumivane/resources" "$(DESTDIR)$(PREFIX)/lib/lumivane" "$(DESTDIR)$(PREFIX)/share/doc/lumivane" 2>/dev/null || true

# The Debian package, checked with lintian: build/release/lumivane_<version>_<arch>.deb
deb: deps
	@cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMIVANE_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(RELEASE_DIR) -j $(JOBS)
	cd $(RELEASE_DIR) && cpack -G DEB
	lintian --tag-display-limit 0 $(RELEASE_DIR)/lumivane_*.deb

bench: deps
	@cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DLUMIVANE_BUILD_TESTS=OFF -DLUMIVANE_BUILD_BENCH=ON >/dev/null
	@cmake --build build/bench -j $(JOBS)
	@set -e; for b in build/bench/bin/bench_*; do echo "== $$b"; "$$b"; done

clean:
	rm -rf build
