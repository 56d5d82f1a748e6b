# Entry points:
#   make              installs what is missing and builds build/vorn (Linux)
#   make windows      installs the cross toolchain and builds build-windows/vorn.exe
#   make test         both builds, then every test (Linux, and Windows under wine)
#   make sanitize     the unit tests and the extraction end-to-end tests built
#                     with AddressSanitizer and UndefinedBehaviorSanitizer
#                     (build-sanitize/)
#   make tsan         the unit tests and the end-to-end suites of the thread
#                     pools (creation's readers, extraction's writers, zstd's
#                     workers) at 8 threads, built with ThreadSanitizer by
#                     clang (build-tsan/)
#   make install      installs the Linux build under PREFIX (default /usr/local),
#                     below DESTDIR when that is set
#   make uninstall    removes what that install put there (same PREFIX and DESTDIR)
#   make deb          the Debian package build-deb/vorn_VERSION_amd64.deb, built
#                     in its own build directory
#   make windows-zip  the zip build-windows/vorn-VERSION-windows-x86.zip
# WERROR=ON makes every compiler warning an error (CI sets it).
JOBS ?= $(shell nproc)
BUILD ?= build
WINBUILD ?= build-windows
SANBUILD ?= build-sanitize
TSANBUILD ?= build-tsan
DEBBUILD ?= build-deb
WERROR ?= OFF
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all deps windows-deps build windows test sanitize tsan install uninstall deb windows-zip clean

all: build

deps:
	bash scripts/install-deps.sh

windows-deps:
	bash scripts/install-windows-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DVORN_WERROR=$(WERROR)
	cmake --build $(BUILD) -j $(JOBS)

windows: windows-deps
	cmake -S . -B $(WINBUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DVORN_GTEST_FROM_SOURCE=ON \
	  -DVORN_WERROR=$(WERROR)
	cmake --build $(WINBUILD) -j $(JOBS)

test: build windows
	cd $(WINBUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(BUILD) && VORN_REQUIRE_WINDOWS=1 ctest --output-on-failure -j $(JOBS)

# Only what the sanitized tests run is built: the unit tests and the programs
# the extraction tests drive.
sanitize: deps
	cmake -S . -B $(SANBUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_SANITIZE=ON \
	  -DVORN_I386_CHECK=OFF -DVORN_WERROR=$(WERROR)
	cmake --build $(SANBUILD) -j $(JOBS) --target coro_test format_test select_test platform_test report_test \
	  create_test extract_test compare_test app_test vorn vorn-list vorn-with-pool
	cd $(SANBUILD) && ctest --output-on-failure -j $(JOBS) -L 'unit|extraction'

# The same targets under ThreadSanitizer; the end-to-end suites labelled
# `threads` are the ones that run the pools at 8 threads. A report stops the
# program at once (exit code 66), which fails its test.
TSAN_OPTIONS ?= halt_on_error=1 second_deadlock_stack=1
tsan: deps
	cmake -S . -B $(TSANBUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVORN_TSAN=ON -DVORN_I386_CHECK=OFF -DVORN_WERROR=$(WERROR)
	cmake --build $(TSANBUILD) -j $(JOBS) --target coro_test format_test platform_test report_test \
	  create_test extract_test app_test vorn vorn-list vorn-with-pool
	cd $(TSANBUILD) && TSAN_OPTIONS="$(TSAN_OPTIONS)" ctest --output-on-failure -j $(JOBS) \
	  -L 'unit|threads'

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
	rm -rf $(BUILD) $(WINBUILD) $(SANBUILD) $(TSANBUILD) $(DEBBUILD)
