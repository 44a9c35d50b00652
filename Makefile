# The front door: thin targets over the CMake presets.
#   make run    build the release program if needed and run it
#   make test   install what the tests need, then run every test leg
#   make dist   the release under build/ (release/release.sh)
#   make bench  the startup benchmark
#   make symbol-order  rewrite link/startup.order from a profiled run
.DEFAULT_GOAL := run
SHELL := /bin/bash
.SHELLFLAGS := -eu -o pipefail -c

SOURCES := $(wildcard *.cpp tests/*/*.cpp tests/*/*.hpp bench/*.c)
SCRIPTS := $(wildcard .ci/run tests/*.sh tests/*/*.sh tests/x86-guest/init tools/*.sh release/*.sh)
# The legs are the test presets of CMakePresets.json, whose configure
# presets say what each runs (tests/harness/legs.cmake reads them): every leg is run
# by `make test`, and every leg with the package group makes downloads.
LEGS = cmake -P tests/harness/legs.cmake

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
	cmake -S tests/runners/blackbox -B build/lint/blackbox -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
	cmake -S tests/runners/console -B build/lint/console -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
	@# Each file with its build's compile commands, two at a time.
	{ printf 'build/release %s\n' greeting.cpp tests/controls/not_waiting.cpp \
	      tests/desktop/no_blank_line.cpp tests/binary/hardening_probe.cpp; \
	  printf 'build/lint/blackbox %s\n' tests/blackbox/*.cpp tests/support/*.cpp; \
	  printf 'build/lint/console %s\n' tests/installer/*.cpp \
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
	@$(MAKE) --no-print-directory build-$* check-$*

build-%:
	@echo "== leg: $* (configure and build)"
	cmake --preset $* $(DEVELOPER_MODE) -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
	cmake --build --preset $*

check-%:
	@echo "== leg: $* (ctest --preset $*)"
	bash tests/harness/home_untouched.sh build/$*/home ctest --preset $*

# Every leg. The first in the presets' order, the x86 guest's, is the
# longest and sets the run's length: it is built first, then its tests run
# alone in one slot, while the lint and the other legs run one after
# another beside it under nice, so that they yield the processors to it.
# The reproducibility leg comes last in that slot: it builds in every other
# leg's build folder, which by then are built.
# Each slot's output is shown whole once it ends. A failing leg fails the
# run.
# The x86 guest's image (tests/x86-guest/image.sh) is the longest thing to
# make on a new machine and needs only a few of the packages: it is built
# from the start, beside the rest of the installing and the legs, until its
# test finds it ready (or builds it again itself, showing why it failed).
test:
	@bash tools/install-deps.sh guest
	@mkdir -p build; \
	setpriv --pdeathsig KILL -- bash tests/x86-guest/image.sh >build/x86-guest-image.log 2>&1 & \
	$(MAKE) --no-print-directory deps format-check legs

legs:
	@legs=($$($(LEGS) legs | grep -vx reproducibility)); \
	$(MAKE) --no-print-directory build-$${legs[0]}; \
	$(MAKE) --no-print-directory -j2 --output-sync=target check-$${legs[0]} beside \
	    BESIDE="lint $$(printf 'leg-%s ' "$${legs[@]:1}") leg-reproducibility"

beside:
	@nice -n 10 $(MAKE) --no-print-directory $(BESIDE)

# The release: every download, checked, with SHA256SUMS, signed where the
# environment names keys, and the package repositories (release/release.sh;
# RELEASING.md).
dist:
	@bash release/release.sh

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
	python3 bench/startup_order.py
	cmake --build --preset release

clean:
	rm -rf build
