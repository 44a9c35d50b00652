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
# The legs are the test presets of CMakePresets.json, whose configure
# presets say what each runs (tools/legs.cmake reads them): every leg is run
# by `make test`, and every leg with the package group makes downloads.
LEGS = cmake -P tools/legs.cmake

.PHONY: run release test legs beside deps format format-check lint dist bench symbol-order clean

# Build chatter goes to standard error, so the program's bytes are all that
# reach standard output.
run: release
	@./build/release/greeting

release:
	@bash tools/install-deps.sh run >&2
	@test -f build/release/build.ninja || cmake --preset release >&2
	@cmake --build --preset release --target greeting >&2

deps:
	@bash tools/install-deps.sh test

format:
	clang-format -i $(SOURCES)

format-check:
	@echo "== leg: formatting (clang-format)"
	clang-format --dry-run --Werror $(SOURCES)

lint:
	@echo "== leg: lint (clang-tidy)"
	@# The runners are native projects of their own; the console's Windows
	@# helper, read_console.cpp, is compiled by mingw-w64 and not linted here.
	cmake --preset release $(DEVELOPER_MODE) >/dev/null
	cmake -S tests/blackbox -B build/lint/blackbox -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
	cmake -S tests/console -B build/lint/console -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
	@# Each file with its build's compile commands, two at a time.
	{ printf 'build/release %s\n' greeting.cpp tests/controls/not_waiting.cpp \
	      tests/desktop/no_blank_line.cpp tests/elf/hardening_probe.cpp; \
	  printf 'build/lint/blackbox %s\n' tests/blackbox/*.cpp tests/support/*.cpp; \
	  printf 'build/lint/console %s\n' \
	      $(filter-out %/read_console.cpp,$(wildcard tests/console/*.cpp)); } | \
	    xargs -P2 -L1 sh -c 'echo "clang-tidy $$1"; clang-tidy --quiet -p "$$0" "$$1"'
	@echo "== leg: lint (shellcheck)"
	shellcheck $(SCRIPTS)

# The tests are a developer mode of a preset's build, which a leg turns on
# with every test dependency required and warnings as errors.
DEVELOPER_MODE := -DGREETING_DEVELOPER_MODE=ON -DGREETING_TESTS_REQUIRED=ON

# One leg per preset: build it (any warning fails it), then run its tests,
# with a HOME of the build folder's that they must leave empty.
leg-%:
	@echo "== leg: $* (build, then ctest --preset $*)"
	cmake --preset $* $(DEVELOPER_MODE) -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
	cmake --build --preset $*
	bash tests/home_untouched.sh build/$*/home ctest --preset $*

# Every leg. The first in the presets' order, the x86 guest's, is the
# longest and sets the run's length: it runs alone in one slot, while the
# lint and the other legs run one after another beside it under nice, so
# that they yield the processors to it.
# Each slot's output is shown whole once it ends. The reproducibility leg
# comes last: it builds in every other leg's build folder. A failing leg
# fails the run.
# The x86 guest's image (tests/x86-guest/image.sh) is the longest thing to
# make on a new machine and needs only a few of the packages: it is built
# from the start, beside the rest of the installing and the legs, until its
# test finds it ready (or builds it again itself, showing why it failed).
test:
	@bash tools/install-deps.sh guest
	@mkdir -p build; \
	setpriv --pdeathsig KILL -- bash tests/x86-guest/image.sh >build/x86-guest-image.log 2>&1 & \
	$(MAKE) --no-print-directory deps format-check legs
	@$(MAKE) --no-print-directory leg-reproducibility

legs:
	@legs=($$($(LEGS) legs | grep -vx reproducibility)); \
	$(MAKE) --no-print-directory -j2 --output-sync=target leg-$${legs[0]} beside \
	    BESIDE="lint $$(printf 'leg-%s ' "$${legs[@]:1}")"

beside:
	@nice -n 10 $(MAKE) --no-print-directory $(BESIDE)

# For every leg with the package group: build it, then make and check its
# downloads with its package tests (ctest -L package), and keep exactly the
# files they checked (packages.list, written where the tests are declared).
# Then the source release and SHA256SUMS, which `sha256sum -c` accepts. Any
# failing step stops it. Packed under umask 022: cpack writes a .deb's
# members with the packer's umask. Signed where the environment names keys
# (cmake/README.md): cpack signs the Windows program and .msi with
# Authenticode and the RPMs with OpenPGP (then rpmlint, in the package
# tests, checks each against the key named), tools/sign.sh the sums, checks
# that signature with gpgv and the key's public key alone, and writes that
# key beside them (RELEASE_KEY.asc, .gpg). Last, the apt and dnf
# repositories of the .debs and .rpms shipped, with the files users drop in
# (tools/repositories.sh: build/apt, build/rpm, greeting.sources,
# greeting.repo), signed by the same key. Each kind of signature not made
# is said in one line, and so are Authenticode signatures without a
# time-stamp.
RELEASE_KEY := build/greeting-release-key
dist: AUTHENTICODE_KEY = $${GREETING_AUTHENTICODE_PFX:-}$${GREETING_AUTHENTICODE_PKCS11_KEY:-}
dist:
	@rm -f build/greeting-*.* build/greeting_*.* build/SHA256SUMS build/SHA256SUMS.asc build/dist-files \
	    build/greeting.sources build/greeting.repo
	@rm -rf build/apt build/rpm
	@[[ -n "$(AUTHENTICODE_KEY)" ]] || echo "unsigned: the Windows program and .msi have no" \
	    "Authenticode signature (neither GREETING_AUTHENTICODE_PFX nor" \
	    "GREETING_AUTHENTICODE_PKCS11_KEY names a key)"
	@[[ -z "$(AUTHENTICODE_KEY)" || -n "$${GREETING_AUTHENTICODE_TIMESTAMP_URL:-}" ]] || echo \
	    "not time-stamped: the Authenticode signatures will stop verifying when the" \
	    "certificate expires (GREETING_AUTHENTICODE_TIMESTAMP_URL names no server)"
	@[[ -n "$${GREETING_SIGNING_KEY:-}" ]] || echo "unsigned: the RPMs have no OpenPGP" \
	    "signature (GREETING_SIGNING_KEY names no key)"
	@# The list first: a failing command in a for loop's list would go unseen.
	@umask 022; presets=$$($(LEGS) package); for preset in $$presets; do \
	    echo "== downloads: $$preset"; \
	    cmake --preset $$preset $(DEVELOPER_MODE) >/dev/null; \
	    cmake --build --preset $$preset; \
	    ctest --preset $$preset -L package; \
	    while read -r name; do \
	        cp "build/$$preset/tests/packages/$$name" build/; \
	        echo "$$name" >>build/dist-files; \
	    done <build/$$preset/tests/packages.list; \
	done
	cmake --build --preset release --target source_release
	cd build/release/source-release && cp greeting-*.tar.gz ../.. && ls greeting-*.tar.gz >>../../dist-files
	cd build && python3 ../tests/check_download_table.py ../README.md \
	    $$(sed -n 's/^greeting-\([0-9.]*\)\.tar\.gz$$/\1/p' dist-files) $$(cat dist-files)
	cd build && sha256sum $$(cat dist-files) >SHA256SUMS
	cd build && sha256sum -c SHA256SUMS
	bash tools/sign.sh build/SHA256SUMS $(RELEASE_KEY)
	bash tools/repositories.sh build $$(cat build/release/repository-facts) $(RELEASE_KEY) \
	    $$(sed -n 's,^.*\.\(deb\|rpm\)$$,build/&,p' build/dist-files)
	@cd build && ls -l $$(cat dist-files) SHA256SUMS \
	    $$(ls SHA256SUMS.asc $(notdir $(RELEASE_KEY)).* 2>/dev/null) greeting.sources greeting.repo
	@cd build && find apt rpm -type f | sort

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
