# The commands that README.md describes. CMake does the building.

BUILD := build
CMAKE_FLAGS :=

# The recipes read these from the environment, so that a file name may hold spaces and quotes.
# $(value) keeps make from expanding a dollar sign on the way.
override KERNEL := $(value KERNEL)
override OUTPUT := $(value OUTPUT)
override KERNEL_BSS_SIZE := $(value KERNEL_BSS_SIZE)
export KERNEL OUTPUT KERNEL_BSS_SIZE

# $(call build,<package groups>,<with tests: ON or OFF>,<CMake targets>)
define build
@scripts/install_packages.sh $1
@cmake -S . -B "$(BUILD)" -G Ninja -DTORVA_TESTS=$2 $(CMAKE_FLAGS) >/dev/null
@cmake --build "$(BUILD)" --target $3 -- --quiet
endef

.PHONY: all image run test bench format tidy clean
.NOTPARALLEL:

all:
	$(call build,build,OFF,all)

image: all
	@image/pack.sh "$(BUILD)" "$$KERNEL" "$$OUTPUT" "$${KERNEL_BSS_SIZE:-0}"

run:
	$(call build,build run,OFF,all)
	@demo/run.sh "$(BUILD)"

test:
	$(call build,build run test,ON,all)
	@ctest --test-dir "$(BUILD)" --parallel "$$(nproc)" --output-on-failure --no-tests=error

bench:
	$(call build,build run test,ON,target benchmark check_link flatten_kernel)
	@"$(BUILD)/tests/benchmark"

tidy:
	$(call build,build run test tidy,ON,target)
	@scripts/tidy.sh "$(BUILD)"

format:
	@scripts/install_packages.sh test
	@scripts/format.sh -i

clean:
	rm -rf "$(BUILD)"
