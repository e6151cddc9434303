# make run    installs what the build needs, builds the show and plays it in a window
# make check  installs what the build needs, builds everything and runs every test
# make web    builds the show for a browser into $(WEB_BUILD)/site (and for node)
# make web-run  serves that folder on localhost
BUILD ?= build
WEB_BUILD ?= $(BUILD)-web
JOBS ?= $(shell nproc)
PORT ?= 8080

.PHONY: all deps build run check bench clean web web-run

all: build

deps:
	@scripts/install-deps

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/holvandrik $(ARGS)

check: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
# (the web build is built and tested by make check's Web.* tests, when emscripten is installed)

bench: build
	$(BUILD)/bench/holvandrik_bench

# emcc parses JavaScript with Debian's acorn, found through NODE_PATH when
# the node on the path is not Debian's own.
web: build
	@[ -f $(WEB_BUILD)/CMakeCache.txt ] || NODE_PATH=/usr/share/nodejs emcmake cmake -S . -B $(WEB_BUILD) \
	  -DCMAKE_BUILD_TYPE=Release -DHOLVANDRIK_NATIVE_BUILD=$(abspath $(BUILD))
	NODE_PATH=/usr/share/nodejs cmake --build $(WEB_BUILD) -j $(JOBS)

web-run: web
	@echo "The show: http://localhost:$(PORT)/"
	cd $(WEB_BUILD)/site && python3 -m http.server --bind 127.0.0.1 $(PORT)

clean:
	rm -rf $(BUILD) $(WEB_BUILD)
