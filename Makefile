# Entry points:
#   make          installs what is missing and builds build/vorn (Linux)
#   make windows  installs the cross toolchain and builds build-windows/vorn.exe
#   make test     both builds, then every test (Linux, and Windows under wine)
JOBS ?= $(shell nproc)
BUILD ?= build
WINBUILD ?= build-windows

.PHONY: all deps windows-deps build windows test clean

all: build

deps:
	bash scripts/install-deps.sh

windows-deps:
	bash scripts/install-windows-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

windows: windows-deps
	cmake -S . -B $(WINBUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DVORN_GTEST_FROM_SOURCE=ON
	cmake --build $(WINBUILD) -j $(JOBS)

test: build windows
	cd $(WINBUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(BUILD) && VORN_REQUIRE_WINDOWS=1 ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) $(WINBUILD)
