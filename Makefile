# Set-up and everyday commands. Every target installs what is missing first:
# running, installing and packaging only what building and running need
# (deps), the tests and benchmarks everything (test-deps).
JOBS ?= $(shell nproc)
CTEST_FLAGS ?= --output-on-failure -j $(JOBS)

.PHONY: all deps test-deps configure build release test test-default test-sanitize test-ui test-end-to-end test-real-applications bench reading-bench bench-beside run demo install uninstall package format clean

all: build

deps:
	@bash scripts/install-deps.sh run

test-deps:
	@bash scripts/install-deps.sh test

configure: test-deps
	@cmake --preset default >/dev/null

build: configure
	@cmake --build --preset default -j $(JOBS)

# Unit tests in the normal build, then again under ASan + UBSan, then the pages' tests.
test: test-deps
	@$(MAKE) --no-print-directory test-default
	@$(MAKE) --no-print-directory test-sanitize
	@$(MAKE) --no-print-directory test-ui

test-default:
	@cmake --preset default >/dev/null
	@cmake --build --preset default -j $(JOBS)
	@QUARN_REAL_APPLICATIONS=1 ctest --preset default $(CTEST_FLAGS)

test-sanitize:
	@cmake --preset sanitize >/dev/null
	@cmake --build --preset sanitize -j $(JOBS)
	@ctest --preset sanitize $(CTEST_FLAGS)

# The pages: node's test runner for their logic, headless chromium for the pages
# themselves (screenshots and figures go to build/ui-artifacts/).
# The pages are served by the program's own asset server from the packed table.
test-ui:
	@bash scripts/install-ui-deps.sh
	@cmake --preset default >/dev/null
	@cmake --build --preset default -j $(JOBS) --target asset-server
	@rm -f build/ui-artifacts/figures.txt
	@cd ui && QUARN_ASSET_SERVER=$(CURDIR)/build/default/tools/asset-server/asset-server npm test --silent

bench: test-deps
	@cmake --preset bench >/dev/null
	@cmake --build --preset bench -j $(JOBS)
	@bash scripts/run-benchmarks.sh build/bench 0.2

# The end-to-end run on a virtual desktop alone (`make test` runs it too).
test-end-to-end: build
	@ctest --preset default -R EndToEndOnAVirtualDesktop --output-on-failure

# The desktop test over real applications alone (`make test` runs it too).
test-real-applications: build
	@QUARN_REAL_APPLICATIONS=1 ctest --preset default -R ReadsRealApplications --output-on-failure

# Quarn reading real applications (tools/reading-bench): a table per
# application of the path taken, correctness and times, with the pictures of
# the panel, in build/reading-bench/. READING_BENCH_FLAGS passes options on,
# e.g. "--apps firefox,xterm --taps 20 --accessibility desktop".
reading-bench: build
	@bash tools/reading-bench/reading_bench.sh build/default/app/quarn \
	  build/default/tools/demo/quarn-demo-service build/default/tools/reading-bench/quarn-tap-probe \
	  build/reading-bench $(READING_BENCH_FLAGS)

# Start-up and memory beside a desktop dictionary (goldendict), with a day's
# use simulated on a virtual display; RUNS starts of each.
RUNS ?= 3
bench-beside: build
	@app/program/bench/beside_reference.sh build/default/app/quarn build/default/tools/demo/quarn-demo-service \
	  build/default/tools/sample-window/quarn-sample-window $(RUNS)

# Quarn on this desktop session (X11), the optimised program of build/release
# (the build that `make install` installs); without a display it says so and
# fails.
run: release
	@build/release/app/quarn

# Quarn installed as a desktop program: the program, its menu entry (which
# also handles quarn:// links), its icons and its AppStream metadata under
# PREFIX (a user install by default; `sudo make install PREFIX=/usr` for all).
# They build at -O2 in a folder of their own (build/release), apart from the
# faster-to-compile build the tests run on.
PREFIX ?= $(HOME)/.local
install: release
	@cmake --install build/release --prefix "$(PREFIX)"

# Removes what the last `make install` put in place.
uninstall:
	@cmake --build --preset release --target uninstall

# The Debian package (build/package/quarn_<version>_<arch>.deb), installed with
# `sudo apt install ./build/package/quarn_*.deb`.
package: release
	@cpack --config build/release/CPackConfig.cmake -B build/package
	@rm -rf build/package/_CPack_Packages

release: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)

# Quarn against a local stand-in of the lookup service, on a virtual display
# when there is none; pictures of the panel land in build/demo/.
demo: build
	@bash scripts/demo.sh build/default/app/quarn build/default/tools/demo/quarn-demo-service

format:
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	@rm -rf build
