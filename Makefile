# The two commands a new machine needs: `make run` and `make test`. Both install what is
# missing first (scripts/bootstrap), then configure and build with CMake and Ninja.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
CTEST_FLAGS ?=

.PHONY: all bootstrap configure build run test bench format clean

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

bench: build
	@for program in $(BUILD_DIR)/bench/bench_*; do echo "== $$program"; QT_QPA_PLATFORM=offscreen $$program || exit 1; done

format:
	git ls-files '*.h' '*.cpp' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR)
