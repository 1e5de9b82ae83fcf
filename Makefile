PRESET ?= default
BUILD := build/$(PRESET)

.PHONY: deps configure build run test bench clean

deps:
	scripts/install-deps

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET)

run: build
	$(BUILD)/corvinelle

test: build
	ctest --preset $(PRESET) --output-on-failure -j $$(nproc)

bench:
	$(MAKE) build PRESET=default
	@set -e; for b in build/default/bench/bench_*; do \
	  [ -x "$$b" ] || continue; echo "== $$b"; "$$b"; done

clean:
	rm -rf build
