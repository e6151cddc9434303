# make run      installs what building and playing need, builds the show and plays it in a window
# make check    installs what the tests need as well, builds everything and runs every test
# make bench    builds everything and runs the benchmarks
# make install  builds and installs the program (PREFIX, default /usr/local)
# make web      installs what the site needs, builds the show for a browser into
#               $(WEB_BUILD)/site (and for node), with no tests
# make web-run  serves that folder on localhost
# make windows  builds the programs for Windows into $(WIN_BUILD) (mingw-w64)
# make dist     makes every download into dist/ (source, .deb, Windows and web zips)
BUILD ?= build
WEB_BUILD ?= $(BUILD)-web
WIN_BUILD ?= $(BUILD)-win
DIST ?= dist
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
PORT ?= 8080

.PHONY: all deps deps-run deps-web build build-run build-tools run check bench install web web-run windows dist clean

all: build

deps:
	@scripts/install-deps check

deps-run:
	@scripts/install-deps run

deps-web:
	@scripts/install-deps web

# A new build folder for `make run` is configured lean, without the tests and
# the benchmarks; `make check` and `make bench` turn them on.
build-run: deps-run
	@[ -f $(BUILD)/CMakeCache.txt ] || \
	  cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DHOLVANDRIK_TESTS=OFF -DHOLVANDRIK_BENCH=OFF
	cmake --build $(BUILD) -j $(JOBS) --target holvandrik

build: deps
	@grep -qs '^HOLVANDRIK_TESTS:BOOL=ON' $(BUILD)/CMakeCache.txt && \
	  grep -qs '^HOLVANDRIK_BENCH:BOOL=ON' $(BUILD)/CMakeCache.txt || \
	  cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DHOLVANDRIK_TESTS=ON -DHOLVANDRIK_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS)

# The web build needs only the native converters that make its embedded
# assets, from a build folder configured as `make run` configures a new one.
build-tools: deps-web
	@[ -f $(BUILD)/CMakeCache.txt ] || \
	  cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DHOLVANDRIK_TESTS=OFF -DHOLVANDRIK_BENCH=OFF
	cmake --build $(BUILD) -j $(JOBS) --target embed s3m2image

run: build-run
	$(BUILD)/holvandrik $(ARGS)

check: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	$(BUILD)/bench/holvandrik_bench

install: build-run
	cmake --build $(BUILD) -j $(JOBS)
	cmake --install $(BUILD) --prefix $(PREFIX)

# emcc parses JavaScript with Debian's acorn, found through NODE_PATH when
# the node on the path is not Debian's own.
web: build-tools
	@[ -f $(WEB_BUILD)/CMakeCache.txt ] || NODE_PATH=/usr/share/nodejs emcmake cmake -S . -B $(WEB_BUILD) \
	  -DCMAKE_BUILD_TYPE=Release -DHOLVANDRIK_NATIVE_BUILD=$(abspath $(BUILD))
	NODE_PATH=/usr/share/nodejs cmake --build $(WEB_BUILD) -j $(JOBS)

web-run: web
	@echo "The show: http://localhost:$(PORT)/"
	cd $(WEB_BUILD)/site && python3 -m http.server --bind 127.0.0.1 $(PORT)

windows: build
	JOBS=$(JOBS) scripts/windows-build $(BUILD) $(WIN_BUILD)

dist: web windows
	scripts/make-dist $(BUILD) $(WEB_BUILD) $(WIN_BUILD) $(DIST)

clean:
	rm -rf $(BUILD) $(WEB_BUILD) $(WIN_BUILD)
