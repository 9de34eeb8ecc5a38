# The two commands a new machine needs: `make run` and `make test`. Both install what is
# missing first (scripts/bootstrap), then configure and build with CMake and Ninja.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
TEST_JOBS ?= $(JOBS)
CMAKE_FLAGS ?=
CTEST_FLAGS ?=
SANITIZE_BUILD_DIR ?= build-sanitize
THREAD_BUILD_DIR ?= build-thread
FUZZ_BUILD_DIR ?= build-fuzz
SECONDS ?= 60

.PHONY: all bootstrap configure build run test test-sanitize test-thread fuzz bench format clean

all: build

bootstrap:
	scripts/bootstrap

configure: bootstrap
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Without a display, the studio opens on a virtual one.
run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ] || [ "$$QT_QPA_PLATFORM" = offscreen ]; then \
		$(BUILD_DIR)/bin/orvelle; \
	else \
		xvfb-run -a $(BUILD_DIR)/bin/orvelle; \
	fi

test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 600 -j $(TEST_JOBS) $(CTEST_FLAGS)

# Every test again with AddressSanitizer and UndefinedBehaviorSanitizer, in a build tree of its own.
test-sanitize:
	$(MAKE) test BUILD_DIR=$(SANITIZE_BUILD_DIR) \
		CMAKE_FLAGS="-DORVELLE_SANITIZE=address,undefined -DORVELLE_BUILD_BENCH=OFF $(CMAKE_FLAGS)"

# The programs of the native side's threads (channels, compositor, the native preview's client and
# bridge) under ThreadSanitizer, built with clang in a build tree of its own; not part of CI.
# tests/thread_sanitizer.supp names only the uninstrumented libraries (libav*, Mesa, PortAudio,
# Qt), so a report that remains is a race of ours. ASLR is off for the run: clang 14's checker
# cannot map its shadow memory beside the randomised layout of newer kernels.
THREAD_TEST_PROGRAMS = channels_tests compositor_tests native_preview_tests native360_tests
# Tests that need a process of their own (the first native log call fixes the log file's path for
# the process), as ctest runs every test: run alone after the rest of their program.
THREAD_OWN_PROCESS_TESTS = NativePreviewLog.FileUnderTheLocalFolderAndWholeStderrCopy
THREAD_TSAN_OPTIONS = suppressions=$(CURDIR)/tests/thread_sanitizer.supp halt_on_error=1 second_deadlock_stack=1
empty :=
space := $(empty) $(empty)
test-thread:
	ORVELLE_BOOTSTRAP_FUZZ=1 scripts/bootstrap
	cmake -S . -B $(THREAD_BUILD_DIR) -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
		-DORVELLE_SANITIZE=thread -DORVELLE_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(THREAD_BUILD_DIR) -j $(JOBS) --target $(THREAD_TEST_PROGRAMS) orvelle_test_helpers
	tools/make-fixtures $(THREAD_BUILD_DIR)/fixtures
	@for program in $(THREAD_TEST_PROGRAMS); do echo "== $$program"; \
		TSAN_OPTIONS="$(THREAD_TSAN_OPTIONS)" QT_QPA_PLATFORM=offscreen setarch $$(uname -m) -R \
			$(THREAD_BUILD_DIR)/bin/$$program --gtest_filter='-$(subst $(space),:,$(THREAD_OWN_PROCESS_TESTS))' || exit 1; \
		for test in $(THREAD_OWN_PROCESS_TESTS); do \
			TSAN_OPTIONS="$(THREAD_TSAN_OPTIONS)" QT_QPA_PLATFORM=offscreen setarch $$(uname -m) -R \
				$(THREAD_BUILD_DIR)/bin/$$program --gtest_filter="$$test" || exit 1; done; done

# Each target in fuzz/ for SECONDS seconds, built with clang, libFuzzer, ASan and UBSan in a build
# tree of its own; what a run adds to the corpus and any crashing input stay in that tree.
fuzz:
	ORVELLE_BOOTSTRAP_FUZZ=1 scripts/bootstrap
	cmake -S . -B $(FUZZ_BUILD_DIR) -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
		-DORVELLE_FUZZ=ON -DORVELLE_SANITIZE=address,undefined -DORVELLE_BUILD_TESTS=OFF -DORVELLE_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS) --target orvelle_fuzz_targets
	fuzz/run $(FUZZ_BUILD_DIR) $(SECONDS)

bench: build
	@for program in $(BUILD_DIR)/bench/bench_*; do echo "== $$program"; QT_QPA_PLATFORM=offscreen $$program || exit 1; done

format:
	git ls-files '*.h' '*.cpp' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR)
