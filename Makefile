# Entry points:
#   make              installs what is missing and builds build/vorn (Linux)
#   make windows      installs the cross toolchain and builds build-windows/vorn.exe
#   make test         both builds, then every test (Linux, and Windows under wine)
#   make install      installs the Linux build under PREFIX (default /usr/local),
#                     below DESTDIR when that is set
#   make uninstall    removes what that install put there (same PREFIX and DESTDIR)
#   make deb          the Debian package build-deb/vorn_VERSION_amd64.deb, built
#                     in its own build directory
#   make windows-zip  the zip build-windows/vorn-VERSION-windows-x86.zip
JOBS ?= $(shell nproc)
BUILD ?= build
WINBUILD ?= build-windows
DEBBUILD ?= build-deb
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all deps windows-deps build windows test install uninstall deb windows-zip clean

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

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

uninstall:
	cmake -DVORN_MANIFEST="$(BUILD)/install_manifest.txt" -DVORN_PREFIX="$(PREFIX)" \
	  -DVORN_DESTDIR="$(DESTDIR)" \
	  -P cmake/VornUninstall.cmake

# A release build of the programs alone, for /usr, whatever build/ is
# configured with; packing it leaves build/install_manifest.txt to make install.
deb: deps
	cmake -S . -B $(DEBBUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	  -DVORN_TESTS=OFF -DVORN_I386_CHECK=OFF
	cmake --build $(DEBBUILD) -j $(JOBS) --target vorn vorn-list
	cd $(DEBBUILD) && cpack -G DEB

windows-zip: windows
	cd $(WINBUILD) && cpack -G ZIP

clean:
	rm -rf $(BUILD) $(WINBUILD) $(DEBBUILD)
