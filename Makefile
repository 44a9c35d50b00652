# The front door: thin targets over the CMake presets.
#   make run    build the release program if needed and run it
#   make test   install what the tests need, then run every test leg
#   make dist   the downloadable archives and the source release, under build/
#   make bench  the startup benchmark
#   make symbol-order  rewrite link/startup.order from a profiled run
.DEFAULT_GOAL := run
SHELL := /bin/bash
.SHELLFLAGS := -eu -o pipefail -c

SOURCES := $(wildcard *.cpp tests/*/*.cpp tests/*/*.hpp bench/*.c)
SCRIPTS := $(wildcard .ci/run tests/*.sh tests/*/*.sh tests/x86-guest/init tools/*.sh)
PACKAGES := release linux-aarch64 windows-x86 windows-x64
VERSION := $(shell sed -n 's/^ *VERSION \([0-9.]*\)$$/\1/p' CMakeLists.txt)

.PHONY: run release test deps format format-check lint dist bench symbol-order clean

# Build chatter goes to standard error, so the program's bytes are all that
# reach standard output.
run: release
	@./build/release/greeting

release:
	@bash tools/install-deps.sh run >&2
	@test -f build/release/build.ninja || cmake --preset release >&2
	@cmake --build --preset release >&2

deps:
	@bash tools/install-deps.sh test

format:
	clang-format -i $(SOURCES)

format-check:
	@echo "== leg: formatting (clang-format)"
	clang-format --dry-run --Werror $(SOURCES)

lint:
	@echo "== leg: lint (clang-tidy)"
	cmake --preset release >/dev/null
	clang-tidy -p build/release --quiet greeting.cpp tests/blackbox/*.cpp tests/support/*.cpp
	@# The console runner is its own native project (libvterm); its Windows
	@# helper, read_console.cpp, is compiled by mingw-w64 and not linted here.
	cmake -S tests/console -B build/console-lint -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
	clang-tidy -p build/console-lint --quiet $(filter-out %/read_console.cpp,$(wildcard tests/console/*.cpp))
	@echo "== leg: lint (shellcheck)"
	shellcheck $(SCRIPTS)

# One leg per preset: build it (any warning fails it), then run its tests.
leg-%:
	@echo "== leg: $* (build, then ctest --preset $*)"
	cmake --preset $* -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DGREETING_TESTS_REQUIRED=ON
	cmake --build --preset $*
	ctest --preset $*

test: deps format-check lint leg-release leg-debug leg-linux-aarch64 leg-windows-x64 leg-windows-x86
	@echo "== leg: reproducibility (two checkouts, byte-identical executables)"
	ctest --preset reproducibility

# Every preset is built before any is packed (cpack writes each Windows .msi
# beside its zip); then each download is checked
# and listed in SHA256SUMS, which `sha256sum -c` accepts. The source release
# is packed from the files git tracks (tools/source_release.sh says which).
dist:
	@for preset in $(PACKAGES); do \
	    cmake --preset $$preset >/dev/null && cmake --build --preset $$preset; \
	done
	@rm -f build/greeting-*.tar.gz build/greeting-*.zip build/greeting-*.msi build/greeting_*.deb build/SHA256SUMS
	@for preset in $(PACKAGES); do cpack --preset $$preset; done
	bash tools/source_release.sh . build
	python3 tests/check_downloads.py --version $(VERSION) --man man/greeting.1 \
	    --program build/release/greeting \
	    build/greeting-$(VERSION)-linux-x86_64.tar.gz build/greeting_$(VERSION)_amd64.deb
	python3 tests/check_downloads.py --version $(VERSION) --man man/greeting.1 \
	    --program build/linux-aarch64/greeting --launcher qemu-aarch64-static \
	    build/greeting-$(VERSION)-linux-aarch64.tar.gz build/greeting_$(VERSION)_arm64.deb
	python3 tests/check_downloads.py --version $(VERSION) --man man/greeting.1 \
	    --program build/windows-x86/greeting.exe build/greeting-$(VERSION)-windows-x86.zip \
	    build/greeting-$(VERSION)-windows-x86.msi
	python3 tests/check_downloads.py --version $(VERSION) --man man/greeting.1 \
	    --program build/windows-x64/greeting.exe build/greeting-$(VERSION)-windows-x64.zip \
	    build/greeting-$(VERSION)-windows-x64.msi
	cd build && sha256sum greeting-*.tar.gz greeting-*.zip greeting-*.msi greeting_*.deb >SHA256SUMS
	cd build && sha256sum -c SHA256SUMS
	@ls -l build/greeting-*.tar.gz build/greeting-*.zip build/greeting-*.msi build/greeting_*.deb build/SHA256SUMS

bench: release
	@bash tools/install-deps.sh bench
	@test -f build/bench/build.ninja || cmake --preset bench >/dev/null
	cmake --build --preset bench
	python3 bench/startup.py

# After a compiler or C/C++ library change: profile the unstripped twin of
# the release program and write the order its start-up path runs in.
symbol-order:
	@bash tools/install-deps.sh bench
	@test -f build/bench/build.ninja || cmake --preset bench >/dev/null
	cmake --build --preset bench --target greeting_symbols
	python3 tools/startup_order.py
	cmake --build --preset release

clean:
	rm -rf build
