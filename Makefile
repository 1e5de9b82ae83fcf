PRESET ?= default
BUILD := build/$(PRESET)

.PHONY: deps configure build run test bench fuzz clean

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

# Coverage-guided fuzzing of the readers (clang, libFuzzer, ASan and UBSan): FUZZ_SECONDS per
# program (default 60), FUZZ_JOBS programs at once (default 1), each by FUZZ_WORKERS processes
# (default: the CPUs shared out among them). make test only replays the corpora.
fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -- -j4
	scripts/fuzz

clean:
	rm -rf build
