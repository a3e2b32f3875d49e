# Two commands for a fresh machine: `make run` and `make test`. Both install what is missing.
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
TARGET32_DIR ?= build-32
TARGET_DIR ?= build-mipsel
OUT_DIR ?= out
PACKAGES := cmake ninja-build g++ libgtest-dev libgmock-dev libcli11-dev \
  nlohmann-json3-dev libzstd-dev pkg-config cyclonedds-dev cyclonedds-tools libmujoco-dev \
  $(if $(shell command -v npm),,nodejs npm)
# Tools only the tests use: the URDF checker.
TEST_PACKAGES := liburdfdom-tools
MCAP_CHECK := tools/mcap-check
# The i386 C and C++ libraries alone: gcc-multilib (which g++-multilib and the recommends of
# libc6-dev-i386 bring) conflicts with the mipsel cross compiler, and both must live on one machine.
PACKAGES32 := lib32stdc++-12-dev libc6-dev-i386
# Little-endian 32-bit MIPS: the cross compiler, the emulator, GoogleTest's sources for the target.
PACKAGES_TARGET := g++-mipsel-linux-gnu qemu-user googletest
# The fuzzers: Debian's clang 14 with its libFuzzer and sanitizer runtimes.
FUZZ_PACKAGES := clang libclang-rt-14-dev
FUZZ_DIR ?= build-fuzz
CLANG_DIR ?= build-clang
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := object_entries effector system_objects fs_manager fs_client proxies
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
JOBS ?= $(shell nproc)

.PHONY: check-format all deps test-deps mcap-check-deps deps32 deps-target configure build run \
	test sanitize check32 check-clang check-target check-kit install sweep deps-fuzz fuzz bench format clean viewer viewer-test \
	mcap-check profile-tools

all: build

# Installs those of the packages $(1) that are not installed yet, with apt-get's options $(2). A
# package counts as there only when installed (a removed one can leave its configuration behind);
# `env` carries the setting through sudo as well.
define install_missing
	@missing=""; \
	for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -qx 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update && $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y $(2) $$missing; \
	fi
endef

deps:
	$(call install_missing,$(PACKAGES))

test-deps:
	$(call install_missing,$(TEST_PACKAGES))

# The reference MCAP reader, pinned by its lockfile; installed again only when the lockfile changes.
$(MCAP_CHECK)/node_modules/.package-lock.json: $(MCAP_CHECK)/package-lock.json | deps
	cd $(MCAP_CHECK) && npm ci --no-audit --no-fund --ignore-scripts

mcap-check-deps: $(MCAP_CHECK)/node_modules/.package-lock.json

deps32:
	$(call install_missing,$(PACKAGES32),--no-install-recommends)

deps-fuzz:
	$(call install_missing,$(FUZZ_PACKAGES))

deps-target:
	$(call install_missing,$(PACKAGES_TARGET))

# The viewer page, bundled once for every build directory; `npm ci` runs again only when the
# lockfile changed. No package's install script is run: esbuild finds its binary without its own.
VIEWER_PAGE := viewer/dist/viewer.html
VIEWER_STAMP := viewer/node_modules/.installed
$(VIEWER_STAMP): viewer/package-lock.json | deps
	cd viewer && npm ci --no-audit --no-fund --ignore-scripts
	touch $@

$(VIEWER_PAGE): $(VIEWER_STAMP) viewer/build.mjs $(wildcard viewer/src/*)
	node viewer/build.mjs $@

viewer: $(VIEWER_PAGE)

$(BUILD_DIR)/build.ninja: | deps viewer
	cmake -S . -B $(BUILD_DIR) -G Ninja

configure: deps $(BUILD_DIR)/build.ninja

build: configure viewer
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Only what running needs: the simulator (tests, benchmarks and fuzz replays come with `make test`).
run: configure viewer
	cmake --build $(BUILD_DIR) -j $(JOBS) --target quadsim
	$(BUILD_DIR)/host/quadsim/quadsim --out $(OUT_DIR)

# The test tools come first, so that configuring finds them.
test: test-deps mcap-check-deps build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

$(ASAN_DIR)/build.ninja: | deps viewer
	cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUADSIM_SANITIZE=ON

sanitize: deps viewer test-deps mcap-check-deps $(ASAN_DIR)/build.ninja
	cmake --build $(ASAN_DIR) -j $(JOBS)
	cd $(ASAN_DIR) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

# The fault sweep under the sanitizers: the whole motion once per gate or system call of the
# object, that call failing with each status of SWEEP_STATUSES; a table of the outcomes. SWEEP_JOBS
# runs at once.
SWEEP_STATUSES ?= -7 -2 -8
SWEEP_JOBS ?= $(JOBS)
sweep: deps $(ASAN_DIR)/build.ninja
	cmake --build $(ASAN_DIR) -j $(JOBS) --target quadsim
	SWEEP_JOBS=$(SWEEP_JOBS) tools/fault_sweep.sh $(ASAN_DIR)/host/quadsim/quadsim \
	  $(ASAN_DIR)/sweep $(SWEEP_STATUSES)

# Every fuzz target for FUZZ_SECONDS under ASan+UBSan, from its checked-in seeds; what a run finds
# new stays in $(FUZZ_DIR)/corpus, a crash leaves its input in $(FUZZ_DIR) and stops the target.
$(FUZZ_DIR)/build.ninja: | deps deps-fuzz
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DQUADSIM_FUZZ=ON

fuzz: deps deps-fuzz $(FUZZ_DIR)/build.ninja
	cmake --build $(FUZZ_DIR) -j $(JOBS)
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_DIR)/corpus/$$t; \
	  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  $(FUZZ_DIR)/fuzz/$${t}_fuzz -max_total_time=$(FUZZ_SECONDS) -close_fd_mask=1 \
	    -print_final_stats=1 -artifact_prefix=$(FUZZ_DIR)/$$t- $(FUZZ_DIR)/corpus/$$t \
	    fuzz/corpus/$$t > $(FUZZ_DIR)/$$t.log 2>&1 || { tail -40 $(FUZZ_DIR)/$$t.log; exit 1; }; \
	  echo "$$t: $$(sed -n 's/^stat::number_of_executed_units: *//p' $(FUZZ_DIR)/$$t.log) executions in $(FUZZ_SECONDS) s, no crash"; \
	done

# Every target, tests and benchmarks included, built with clang as well, its warnings errors too.
check-clang: deps deps-fuzz test-deps viewer
	cmake -S . -B $(CLANG_DIR) -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang
	cmake --build $(CLANG_DIR) -j $(JOBS)

# The object's layers compiled for a 32-bit target: layouts and size rules must hold there too.
# Without gcc-multilib nothing links /usr/include/asm: the x86 kernel headers, which serve both word
# sizes, are searched last instead.
check32: deps deps32
	cmake -S . -B $(TARGET32_DIR) -G Ninja -DQUADSIM_OBJECT_ONLY=ON \
	  "-DCMAKE_CXX_FLAGS=-m32 -idirafter /usr/include/x86_64-linux-gnu"
	cmake --build $(TARGET32_DIR) -j $(JOBS)

# Everything, tests included, built for little-endian 32-bit MIPS and run under qemu-user; then
# the kit installed from that build, a scaffolded object built against it for the target and its
# test run. The host's optimisation without debug information, which would double the build's time.
check-target: deps test-deps mcap-check-deps deps-target viewer
	cmake -S . -B $(TARGET_DIR) -G Ninja -DQUADSIM_BENCH=OFF \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mipsel-linux-gnu.cmake \
	  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG"
	cmake --build $(TARGET_DIR) -j $(JOBS)
	cd $(TARGET_DIR) && ctest --output-on-failure -j $(JOBS)
	tools/target_kit_check.sh $(TARGET_DIR) cmake/toolchains/mipsel-linux-gnu.cmake

# quadsim and the kit for objects built outside this tree: headers, libraries, the CMake package
# QuadsimObject, the pkg-config file quadsim-object and the test kit.
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# The kit as a user meets it: installed into a temporary prefix, an object scaffolded and the
# JointRecorder example built against it alone, their tests and runs.
check-kit: build
	tools/kit_check.sh $(BUILD_DIR)
	tools/guide_check.sh

# The viewer page of a real default run, driven in Debian's chromium (never a downloaded browser),
# with a run whose 18th use of the Call gate fails opened beside it, and a 1,000-start run's page,
# which its cap cuts.
VIEWER_TEST_OUT ?= $(BUILD_DIR)/viewer-test
viewer-test: build
	$(call install_missing,chromium)
	rm -rf $(VIEWER_TEST_OUT)
	$(BUILD_DIR)/host/quadsim/quadsim --out $(VIEWER_TEST_OUT)/default > /dev/null
	$(BUILD_DIR)/host/quadsim/quadsim --fail-call 'Call#18' --out $(VIEWER_TEST_OUT)/fail-call > /dev/null
	$(BUILD_DIR)/host/quadsim/quadsim --starts 1000 --out $(VIEWER_TEST_OUT)/long > /dev/null
	cd viewer && node --test test/
	MOTION_FIGURES="$$($(BUILD_DIR)/tests/support/motion_figures)" LONG_RUN_PAGE=$(VIEWER_TEST_OUT)/long/viewer.html node viewer/browser_test.mjs $(VIEWER_TEST_OUT)/default/viewer.html $(VIEWER_TEST_OUT)/fail-call

# A 1,000-start run's run.mcap in both profiles read back by the reference readers: a long run's
# file, written chunk by chunk as it is made, must read back as a short one's does.
MCAP_CHECK_OUT ?= $(BUILD_DIR)/mcap-check
mcap-check: build mcap-check-deps
	rm -rf $(MCAP_CHECK_OUT)
	$(BUILD_DIR)/host/quadsim/quadsim --starts 1000 --no-viewer --out $(MCAP_CHECK_OUT)/json > /dev/null
	node $(MCAP_CHECK)/check.mjs $(MCAP_CHECK_OUT)/json
	$(BUILD_DIR)/host/quadsim/quadsim --starts 1000 --no-viewer --mcap-profile ros2 \
	  --out $(MCAP_CHECK_OUT)/ros2 > /dev/null
	node $(MCAP_CHECK)/check_ros2.mjs $(MCAP_CHECK_OUT)/ros2

# Every benchmark row beside its floor, printed and written to bench/RESULTS.md. Google Benchmark
# is needed only here: configuring again finds it once installed and adds bench/ to the build.
bench: build
	$(call install_missing,libbenchmark-dev python3)
	cmake -S . -B $(BUILD_DIR) > /dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS)
	python3 bench/results.py $(BUILD_DIR)

# The profilers docs/profiling.md uses (perf for time, callgrind for instructions); only for that.
profile-tools:
	$(call install_missing,linux-perf valgrind)

format:
	$(call install_missing,clang-format)
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

# Fails on any tracked source that `make format` would change (about two seconds).
check-format:
	$(call install_missing,clang-format)
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(TARGET32_DIR) $(TARGET_DIR) viewer/dist
