# Two commands for a fresh machine: `make run` and `make test`. Both install what is missing.
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
TARGET32_DIR ?= build-32
OUT_DIR ?= out
PACKAGES := cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev \
  nlohmann-json3-dev
# Tools only the tests use: the URDF checker.
TEST_PACKAGES := liburdfdom-tools
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
JOBS ?= $(shell nproc)

.PHONY: all deps test-deps deps32 configure build run test sanitize check32 bench format clean

all: build

# Installs those of the packages $(1) that are not installed yet. A package counts as there only
# when installed (a removed one can leave its configuration behind); `env` carries the setting
# through sudo as well.
define install_missing
	@missing=""; \
	for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -qx 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update && $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y $$missing; \
	fi
endef

deps:
	$(call install_missing,$(PACKAGES))

test-deps:
	$(call install_missing,$(TEST_PACKAGES))

deps32:
	$(call install_missing,g++-multilib)

$(BUILD_DIR)/build.ninja: | deps
	cmake -S . -B $(BUILD_DIR) -G Ninja

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/host/quadsim/quadsim --out $(OUT_DIR)

# The test tools come first, so that configuring finds them.
test: test-deps build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

$(ASAN_DIR)/build.ninja: | deps
	cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUADSIM_SANITIZE=ON

sanitize: deps $(ASAN_DIR)/build.ninja
	cmake --build $(ASAN_DIR) -j $(JOBS)
	cd $(ASAN_DIR) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

# The object's layers compiled for a 32-bit target: layouts and size rules must hold there too.
check32: deps deps32
	cmake -S . -B $(TARGET32_DIR) -G Ninja -DQUADSIM_OBJECT_ONLY=ON -DCMAKE_CXX_FLAGS=-m32
	cmake --build $(TARGET32_DIR) -j $(JOBS)

bench: build
	$(BUILD_DIR)/bench/quadsim_bench
	$(BUILD_DIR)/bench/quadsim_motion_bench

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(TARGET32_DIR)
