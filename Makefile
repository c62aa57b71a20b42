# Varnolt: build, test and demo on a fresh Debian 12 machine.
BUILD      ?= build
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: all deps demo-deps configure build test demo bench install package fuzz soak clean

all: build

deps:
	@bash scripts/install-deps

# The demo needs only the tool and the plug-in's shared code: its packages,
# and a tree configured without the tests and benchmarks when none exists yet.
demo-deps:
	@bash scripts/install-deps --build-only

# Configures with the tests and benchmarks on: re-running CMake over a tree
# that the demo configured without them adds them back.
configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DVARNOLT_TESTS=ON -DVARNOLT_BENCH=ON $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	bash scripts/run-tests $(BUILD)

demo: demo-deps
	test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DVARNOLT_TESTS=OFF -DVARNOLT_BENCH=OFF $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS) --target varnolt
	$(BUILD)/bin/varnolt demo

bench: build
	$(BUILD)/bin/varnolt_bench

fuzz: build
	VARNOLT_STAGES=fuzz FUZZ_SECONDS=$${FUZZ_SECONDS:-600} bash scripts/run-tests $(BUILD)

soak: build
	$(BUILD)/bin/varnolt_soak 24

# The user's own plug-in folders, where every VST3 and LV2 host looks.
install: build
	mkdir -p $(HOME)/.vst3 $(HOME)/.lv2
	rm -rf $(HOME)/.vst3/Varnolt.vst3 $(HOME)/.lv2/Varnolt.lv2
	cp -r $(BUILD)/bin/Varnolt.vst3 $(HOME)/.vst3/
	cp -r $(BUILD)/bin/Varnolt.lv2 $(HOME)/.lv2/

# A Debian package of the plug-ins and programs: $(BUILD)/package/varnolt_*.deb
package: build
	cmake --build $(BUILD) --target package

clean:
	rm -rf $(BUILD)
