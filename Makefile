# Thin wrapper: everything real lives in CMake and the scripts.
JOBS ?= $(shell nproc)

.PHONY: deps build run test package bench fuzz clean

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

# The .deb (build/tallowmere_VERSION_ARCH.deb), installable with apt-get install ./file.deb.
package: build
	cmake --build --preset default --target package

bench: deps
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	scripts/bench

fuzz: deps
	scripts/fuzz 30

clean:
	rm -rf build build-bench
