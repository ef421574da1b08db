# Thin wrapper: everything real lives in CMake and the scripts.
JOBS ?= $(shell nproc)

.PHONY: deps build run test package bench fuzz clean windows package-windows test-windows

deps:
	scripts/install-deps

build: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

run: build
	build/tallowmere

test: package
	ctest --preset default -j $(JOBS)
	cd ui && npm run --silent typecheck && npm test --silent
	node tests/e2e/run.mjs
	scripts/check-package build
	$(MAKE) test-windows

# The .deb (build/tallowmere_VERSION_ARCH.deb), installable with apt-get install ./file.deb.
package: build
	cmake --build --preset default --target package

bench: deps
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	scripts/bench

fuzz: deps
	scripts/fuzz 30

# The Windows program, cross-built with MinGW-w64: build-win/tallowmere.exe, one file with no DLL beside it.
windows: deps
	cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release -DTALLOWMERE_WERROR=ON
	cmake --build build-win -j $(JOBS) --target tallowmere

# build-win/tallowmere-VERSION-windows-x64.zip, the portable zip.
package-windows: windows
	cmake --build build-win --target package-windows

# The Windows program's test suites under Wine, and the Wine process test against the Linux program
# (the last step of `make test`).
test-windows: build
	cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release -DTALLOWMERE_WERROR=ON \
	      -DTALLOWMERE_LINUX_BINARY=$(CURDIR)/build/tallowmere
	cmake --build build-win -j $(JOBS)
	ctest --test-dir build-win -j $(JOBS) --output-on-failure

clean:
	rm -rf build build-bench build-win
