# The two commands a newcomer needs are `make run` and `make test`; both
# install what is missing first.
JOBS ?= $(shell nproc)
# Page-test files each drive their own browser and double on free ports, so
# several run at once. A file spends about half its time waiting on the
# pages' own timers, so one more file than there are cores keeps them busy
# (three on a two-core machine; four there made a page wait past its bound once).
# Each browser's bursts take several cores, so six at most: on thirteen
# cores fourteen at once ran slower (455 s against 216 s for eight) and pages
# missed their bounds, and a CI machine shared with others has run eight at
# half this machine's pace.
WEB_JOBS ?= $(shell n=$$(($$(nproc) + 1)); [ $$n -gt 6 ] && echo 6 || echo $$n)
# The native tests mostly wait (time-outs, peers that never answer), so more
# run at once than there are cores: at least eight.
NATIVE_JOBS ?= $(shell n=$$(nproc); [ $$n -gt 8 ] && echo $$n || echo 8)
BUILD ?= build
ASAN_BUILD ?= build-asan
CMAKE_ARGS ?=

.PHONY: deps build build-programs build-asan run test test-native test-web test-desktop bench fuzz clean

deps:
	@bash tools/install-deps.sh

# Both trees compile a folder's sources as one unit (a unity build): most of a
# unit's time is the same headers parsed again, so this nearly halves a build.
configure-release = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_UNITY_BUILD=ON $(CMAKE_ARGS) >/dev/null

build: deps
	@$(configure-release)
	@cmake --build $(BUILD) -j $(JOBS)

# Only what the desktop and LAN tests start: the two programs and pellor-invoke.
build-programs: deps
	@$(configure-release)
	@cmake --build $(BUILD) -j $(JOBS) --target pellor-pro pellor-pro-dev pellor-invoke

# Native tests run under AddressSanitizer and UndefinedBehaviorSanitizer; line
# tables (-g1) are all a sanitizer's report needs.
build-asan: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_UNITY_BUILD=ON \
	  -DPELLOR_SANITIZE=ON -DPELLOR_BUILD_SHELL=OFF -DPELLOR_BUILD_BENCH=OFF $(CMAKE_ARGS) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

# Starts the remote-service double with demo data on 127.0.0.1:8003 and the
# development build of the program, whose pages talk to it.
run: build
	@bash tools/run-demo.sh $(BUILD)

# Installs, builds both trees and runs every suite, then prints each phase's time.
test:
	@MAKE=$(MAKE) bash tools/run-tests.sh

test-native:
	@cd $(ASAN_BUILD) && ctest -j $(NATIVE_JOBS) --output-on-failure

# A file that hangs (a browser wedged under load) fails after 20 minutes,
# far beyond any file's run, instead of holding the whole run.
# Each failing test's error is printed again at the end: in the log of a run,
# only the last lines may be shown.
test-web:
	@mkdir -p $(BUILD)
	@node --test --test-concurrency=$(WEB_JOBS) --test-timeout=1200000 \
	  --test-reporter=tap --test-reporter-destination=stdout \
	  --test-reporter=tap --test-reporter-destination=$(BUILD)/page-tests.tap tests/web/ \
	  || { bash tools/failed-tests.sh $(BUILD)/page-tests.tap; exit 1; }

# The same guard for the real program's files, whose tests run longer.
test-desktop:
	@PELLOR_BUILD_DIR=$(abspath $(BUILD)) xvfb-run -a -s '-screen 0 1600x1000x24' \
	  node --test --test-concurrency=1 --test-timeout=1800000 \
	  --test-reporter=tap --test-reporter-destination=stdout \
	  --test-reporter=tap --test-reporter-destination=$(abspath $(BUILD))/desktop-tests.tap tests/desktop/ \
	  || { bash tools/failed-tests.sh $(BUILD)/desktop-tests.tap; exit 1; }

bench: build
	@bash bench/run.sh $(BUILD)

# Fuzzes each target of FUZZ_TARGETS for FUZZ_SECONDS, one after the other
# (clang and libFuzzer, in a build folder of its own): bridge_args, the
# command bridge's argument decoder; lan_routes, the Pharmacy Server fed the
# bytes of one request. New inputs land in each target's corpus.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?= bridge_args lan_routes
fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELLOR_FUZZ=ON \
	  -DPELLOR_BUILD_SHELL=OFF -DPELLOR_BUILD_TESTS=OFF -DPELLOR_BUILD_BENCH=OFF $(CMAKE_ARGS) >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(addsuffix _fuzz,$(FUZZ_TARGETS))
	@set -e; for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$t; \
	  $(FUZZ_BUILD)/fuzz/$${t}_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=8192 -dict=tests/fuzz/$$t.dict \
	    -print_final_stats=1 $(FUZZ_BUILD)/corpus/$$t tests/fuzz/corpus/$$t; \
	done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
