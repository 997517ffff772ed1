# Set-up, build, run and test in one place. Every target installs missing
# Debian packages first (apt-get as root, sudo otherwise): `run` and `install`
# only those building and running need, the others every list.
BUILD ?= build
RELEASE_BUILD ?= build-release
PREFIX ?= /usr/local
RUN_LISTS ?= build terminal record
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
CLANG_BUILD ?= build-clang
FUZZ_BUILD ?= build-fuzz
# The web page's files alone, what a static server serves (make web); its
# emscripten build and the link to the cached libopenmpt beside it.
WEB_BUILD ?= build-web
WEB_CMAKE_BUILD ?= build-web-cmake
DEB_BUILD ?= build-deb
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc 2>/dev/null || sysctl -n hw.ncpu 2>/dev/null || echo 4)
# The unit tests and the end-to-end scripts twice JOBS at a time: many wait
# on pseudo-terminals, SDL's dummy audio, windows and screens as much as they
# compute. More scripts at once on a small machine starve the ones that time
# what they see (the title's frame bars missed their deadline with sixteen on
# two cores) and end no sooner: the longest two take most of the stage.
TEST_JOBS ?= $(shell echo $$(($(JOBS) * 2)))
E2E_JOBS ?= $(TEST_JOBS)
CMAKE_FLAGS ?=
# What make test adds to every native configure: warnings fail the build there
# (and so in CI); a plain `make build` or `make run` only shows them.
TEST_CMAKE_FLAGS ?= -DOXL_WERROR=ON

.PHONY: all deps deps-run configure build run test test-fast test-asan test-tsan test-clang tidy fuzz test-web web bench install uninstall deb test-package clean format

all: build

deps:
	@scripts/install-deps.sh

deps-run:
	@scripts/install-deps.sh $(RUN_LISTS)

# Every build is configured from its preset in CMakePresets.json, which holds
# its options; the folder is the variable's here, CMAKE_FLAGS adds to them.
# Configured every time (it takes a moment): a build first configured by `run`
# without the test packages gets its tests once `test` has installed them.
# Every target but `run` (and `install`, which builds no tests) has installed
# every list first, so a test package still missing stops the configure
# (OXL_REQUIRE_TESTS) instead of testing less; `run` goes on without the
# tests, and CMake names what it left out.
REQUIRE_TESTS ?= ON
configure:
	cmake --preset default -B $(BUILD) -DOXL_REQUIRE_TESTS=$(REQUIRE_TESTS) $(CMAKE_FLAGS)

build: deps
	@$(MAKE) --no-print-directory configure
	cmake --build $(BUILD) -j $(JOBS)

# Builds only the programs, oxlview and its recorder (oxlview-record) beside
# it, and starts oxlview in the sample pack's folder. Ctrl+C is the user's
# way out (status 255): make then ends quietly, as after the show's own end;
# any other status ends make with its error line naming it.
run: deps-run
	@$(MAKE) --no-print-directory configure REQUIRE_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS) --target programs
	@echo 'cd pack && ../$(BUILD)/oxlview'
	@cd pack && ../$(BUILD)/oxlview || { status=$$?; [ $$status -eq 255 ] || exit $$status; }

# Every test, in a normal build and under AddressSanitizer + UBSan; clang-tidy
# over the sources; the music player's threads and the sound outputs once more
# under ThreadSanitizer; everything built with clang and tested again; every
# fuzz target for FUZZ_SECONDS; the web page in headless chromium; the Debian package. The
# clang build and the fuzz build come before clang-tidy, which reads their
# compile commands. The two stages that mostly wait run each beside one that
# computes, which takes the processor time they leave: the end-to-end scripts
# beside the ThreadSanitizer build (niced: the scripts time what they see and
# want the processor at once when they want it), the web page's test beside
# the Debian package (each one's output in one piece when it ends).
TEST_VARS = CMAKE_FLAGS="$(CMAKE_FLAGS) $(TEST_CMAKE_FLAGS)"
BESIDE = $(MAKE) --no-print-directory -j2 --output-sync=target
test:
	@$(MAKE) --no-print-directory test-unit $(TEST_VARS)
	@$(BESIDE) test-e2e test-tsan TSAN_NICE="nice -n 10" $(TEST_VARS)
	@$(MAKE) --no-print-directory test-asan test-clang fuzz tidy-check $(TEST_VARS)
	@$(BESIDE) test-web test-package $(TEST_VARS)

# The normal build's unit tests, then its end-to-end scripts.
test-fast: build
	$(UNIT_CTEST)
	$(E2E_CTEST)

UNIT_CTEST = ctest --test-dir $(BUILD) --output-on-failure -j $(TEST_JOBS) -E '^e2e[.]'
.PHONY: test-unit
test-unit: build
	$(UNIT_CTEST)

# The end-to-end scripts run in the normal build only: the optimised program
# as users run it. What they drive, the sanitizer build's unit tests drive too
# (whole runs headless, the terminal host on a pseudo-terminal, the recorder)
# and the fuzzers feed hostile input to every reader; the scripts add the real
# terminals, signals and timing, which a -O0 sanitizer build only slows.
E2E_CTEST = ctest --test-dir $(BUILD) --output-on-failure -j $(E2E_JOBS) -R '^e2e[.]'
.PHONY: test-e2e
test-e2e: build
	$(E2E_CTEST)

test-asan: deps
	cmake --preset asan -B $(ASAN_BUILD) -DOXL_REQUIRE_TESTS=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(TEST_JOBS) -E '^e2e[.]'

test-tsan: deps
	cmake --preset tsan -B $(TSAN_BUILD) -DOXL_REQUIRE_TESTS=ON $(CMAKE_FLAGS)
	$(TSAN_NICE) cmake --build $(TSAN_BUILD) -j $(JOBS) --target test_music test_hosts_audio
	cd $(TSAN_BUILD) && SDL_AUDIODRIVER=dummy TSAN_OPTIONS=halt_on_error=1 ./tests/test_music
	cd $(TSAN_BUILD) && SDL_AUDIODRIVER=dummy TSAN_OPTIONS=halt_on_error=1 ./tests/test_hosts_audio

# The clang build is also the build without the recorder (OXL_RECORD=OFF):
# every other feature is tested there without FFmpeg; the fuzz build compiles
# the recorder with clang, so clang-tidy still reads it.
CLANG_CONFIGURE = cmake --preset clang -B $(CLANG_BUILD) -DOXL_REQUIRE_TESTS=ON $(CMAKE_FLAGS)
test-clang: deps
	$(CLANG_CONFIGURE)
	cmake --build $(CLANG_BUILD) -j $(JOBS)
	ctest --test-dir $(CLANG_BUILD) --output-on-failure -j $(TEST_JOBS) -E '^e2e[.]'

# The fuzz targets (fuzz/), all at once, FUZZ_SECONDS each.
FUZZ_CONFIGURE = cmake --preset fuzz -B $(FUZZ_BUILD) $(CMAKE_FLAGS)
fuzz: deps
	$(FUZZ_CONFIGURE)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The layering of the include lines (scripts/layers.py: which folder may
# include which), then clang-tidy (.clang-tidy) over every source of the clang
# build and the fuzz targets of the fuzz build, configured as test-clang and
# fuzz do (nothing is built); any finding fails it. tidy-check reads the two
# builds as they are, configured by test-clang and fuzz just before it in
# `make test`.
.PHONY: tidy-check
tidy: deps
	$(CLANG_CONFIGURE)
	$(FUZZ_CONFIGURE)
	@$(MAKE) --no-print-directory tidy-check
tidy-check:
	python3 scripts/layers.py
	scripts/tidy.sh $(JOBS) $(CLANG_BUILD) $(FUZZ_BUILD)

# Every benchmark through bench/report.py: one table of every figure beside
# its peer, with the machine, on stdout (docs/performance.md holds a run);
# the raw outputs are kept in $(BUILD)/bench-results/. The web page is
# measured only where $(WEB_BUILD) holds one: `make web bench` for every row
# (the page's driver, puppeteer-core, installed in web/test as test-web does).
bench: build
	@if [ -f $(WEB_BUILD)/index.html ] && [ ! -d web/test/node_modules ]; then \
	  cd web/test && npm ci --no-audit --no-fund --loglevel=error; fi
	python3 bench/report.py --build $(BUILD) --web-build $(WEB_BUILD) --results $(BUILD)/bench-results

# A release build of the programs alone, installed under PREFIX (the help
# names where the sample pack went, so PREFIX is set when configuring); what
# went where is kept in a manifest of that place's own (dist/install.sh), so
# `make uninstall` with the same PREFIX takes away that install and no other.
# The manifests live in the release build: `make clean` forgets them.
INSTALL_PLACE = $(abspath $(DESTDIR)$(PREFIX))
MANIFEST = $(RELEASE_BUILD)/manifests/$(subst /,%2F,$(subst %,%25,$(INSTALL_PLACE)))
install: deps-run
	cmake --preset release -B $(RELEASE_BUILD) -DCMAKE_INSTALL_PREFIX=$(abspath $(PREFIX)) $(CMAKE_FLAGS)
	cmake --build $(RELEASE_BUILD) -j $(JOBS)
	dist/install.sh $(RELEASE_BUILD) '$(MANIFEST)'

# Takes away what `make install` put under PREFIX, as its manifest lists it,
# and the folders it made there once they are empty (dist/uninstall.sh); a
# file of the user's stays, and so does its folder.
uninstall:
	dist/uninstall.sh '$(MANIFEST)'

# The Debian packages: dpkg-buildpackage -us -uc -b in a copy of the tree,
# $(DEB_BUILD)/src, leaves $(DEB_BUILD)/oxlview_VERSION_ARCH.deb and
# oxlview-record_VERSION_ARCH.deb, the recorder (dist/deb.sh).
# DEB_BUILD_OPTIONS=nocheck skips the tests of the package build.
DEB_LISTS = $(RUN_LISTS) manpage test package
deb:
	@scripts/install-deps.sh $(DEB_LISTS)
	DEB_BUILD_OPTIONS="parallel=$(JOBS) $(DEB_BUILD_OPTIONS)" dist/deb.sh $(DEB_BUILD)

# The packages and their source package built, then the split (FFmpeg with
# the recorder only), lintian --pedantic (no error, no warning but the
# overridden, each with its reason), appstreamcli, desktop-file-validate and
# mandoc -Tlint over what the packages install, and their own tests
# (debian/tests) on them unpacked (dist/test-package.sh).
# Its build runs its tests too, so it takes TEST_JOBS.
test-package:
	@scripts/install-deps.sh $(DEB_LISTS)
	DEB_BUILD_OPTIONS="parallel=$(TEST_JOBS) $(DEB_BUILD_OPTIONS)" dist/deb.sh $(DEB_BUILD) --source
	dist/test-package.sh $(DEB_BUILD)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

# The web page in $(WEB_BUILD), its files and nothing else, so that any
# static file server pointed at it serves only the page: the program compiled
# by emscripten, the page and the sample pack. It is built in
# $(WEB_CMAKE_BUILD), beside it, with libopenmpt built from Debian's source
# package once for the machine and kept outside the clone
# (web/build-libopenmpt.sh; $(WEB_CMAKE_BUILD)/libopenmpt links to it). Then
# the page's test in headless chromium against the headless machine's pictures.
web: build
	@scripts/install-deps.sh web
	@# An older layout kept the CMake tree and the link in the page's folder.
	rm -rf $(WEB_BUILD)/cmake $(WEB_BUILD)/libopenmpt
	JOBS=$(JOBS) web/build-libopenmpt.sh $(WEB_CMAKE_BUILD)/libopenmpt
	NODE_PATH=/usr/share/nodejs emcmake cmake -S web -B $(WEB_CMAKE_BUILD)/cmake -G Ninja \
	  -DOXL_NATIVE_BUILD=$(abspath $(BUILD)) -DOXL_WEB_OUT=$(abspath $(WEB_BUILD)) \
	  -DOXL_OPENMPT_PREFIX=$(abspath $(WEB_CMAKE_BUILD))/libopenmpt/install
	NODE_PATH=/usr/share/nodejs cmake --build $(WEB_CMAKE_BUILD)/cmake -j $(JOBS)

test-web: web
	cd web/test && npm ci --no-audit --no-fund --loglevel=error
	node web/test/page_test.mjs $(WEB_BUILD) $(BUILD)/tools/webframes/webframes pack

clean:
	rm -rf $(BUILD) $(RELEASE_BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(CLANG_BUILD) $(FUZZ_BUILD) $(WEB_BUILD) $(WEB_CMAKE_BUILD) $(DEB_BUILD)
