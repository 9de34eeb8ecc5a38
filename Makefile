# The two commands a new machine needs: `make run` and `make test`. Both install what is
# missing first (scripts/bootstrap), then configure and build with CMake and Ninja.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
CTEST_FLAGS ?=
SANITIZE_BUILD_DIR ?= build-sanitize
FUZZ_BUILD_DIR ?= build-fuzz
SECONDS ?= 60

.PHONY: all bootstrap configure build run test test-sanitize fuzz bench format clean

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
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 600 -j $(JOBS) $(CTEST_FLAGS)

# Every test again with AddressSanitizer and UndefinedBehaviorSanitizer, in a build tree of its own.
test-sanitize:
	$(MAKE) test BUILD_DIR=$(SANITIZE_BUILD_DIR) \
		CMAKE_FLAGS="-DORVELLE_SANITIZE=address,undefined -DORVELLE_BUILD_BENCH=OFF $(CMAKE_FLAGS)"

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
