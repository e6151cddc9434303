# make run    installs what the build needs, builds the show and plays it in a window
# make check  installs what the build needs, builds everything and runs every test
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps build run check bench clean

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

bench: build
	$(BUILD)/bench/holvandrik_bench

clean:
	rm -rf $(BUILD)
