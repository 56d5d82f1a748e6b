# Entry points: `make` installs what is missing and builds build/vorn;
# `make test` does the same and runs every test.
JOBS ?= $(shell nproc)
BUILD ?= build

.PHONY: all deps build test clean

all: build

deps:
	bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)
