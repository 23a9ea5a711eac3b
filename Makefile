# The two commands a newcomer needs: `make run` and `make test`.
# Each build is described once, in CMakePresets.json; each target below installs its packages
# and calls one workflow (configure, build, and where it fits test or package) of it.
BUILD      := build
ASAN_BUILD := build-asan
WIN_BUILD  := build-windows
WORKFLOW   := cmake --workflow --preset

.PHONY: all deps build run check test test-asan windows test-windows bench bench-window fuzz screenshot install deb clean

all: build

# Only what the window program needs, and only the program: the quickest way to its window.
run:
	@./scripts/install-deps.sh run
	$(WORKFLOW) run
	./$(BUILD)/korvel-patcher

# The engine's, kvpatch's and the steps' tests in the normal build, without the stress cases (the
# CTest label slow, left to make test) and without the windows: the inner loop while working on them.
check:
	@./scripts/install-deps.sh check
	$(WORKFLOW) check

deps:
	@./scripts/install-deps.sh test

# The whole normal build: the window program, every test of it, the benchmark and the packages.
build:
	@./scripts/install-deps.sh build
	$(WORKFLOW) dev

# The sanitizer build (with the short fuzz runs) and the Windows build under Wine first, the
# normal build last, so the output ends with the normal suite's CTest summary.
test: build test-asan test-windows
	ctest --preset dev

test-asan:
	@./scripts/install-deps.sh test
	$(WORKFLOW) sanitizer

# korvel-patcher.exe and kvpatch.exe for 64-bit Windows, cross-built with mingw-w64 and linked
# statically, zipped with README.txt (the window program, kvpatch and the patch format), the
# licence and the notices of what is linked in, as Windows text files:
# dist/korvel-patcher-windows-x64.zip.
windows:
	@./scripts/install-deps.sh windows
	$(WORKFLOW) windows-zip

# The engine and kvpatch tests built for Windows, run under Wine in the build's own prefix.
test-windows:
	@./scripts/install-deps.sh windows
	$(WORKFLOW) windows

# Times how the window program answers while it loads, checks and applies a 100 MB patch, on a
# virtual X display (bench/window-response.sh).
bench-window:
	@./scripts/install-deps.sh bench
	$(WORKFLOW) bench-window
	./bench/window-response.sh $(BUILD)

# Each fuzz target for FUZZ_SECONDS, both at once (one per core), in the sanitizer build. The
# working corpus grows in $(ASAN_BUILD)/fuzz/long/; crash reproducers land beside it.
FUZZ_SECONDS ?= 600
FUZZERS      := reader operations

fuzz:
	@./scripts/install-deps.sh test
	$(WORKFLOW) fuzz
	@pids=""; for f in $(FUZZERS); do \
		cmake -DFUZZER=$(ASAN_BUILD)/fuzz_$$f -DSEEDS=fuzz/corpus/$$f -DDICT=fuzz/patch.dict \
			-DWORK=$(ASAN_BUILD)/fuzz/long/$$f -DSECONDS=$(FUZZ_SECONDS) \
			-DLOG=$(ASAN_BUILD)/fuzz/long/$$f.log -P fuzz/RunFuzzer.cmake & pids="$$pids $$!"; \
	done; status=0; for p in $$pids; do wait $$p || status=1; done; exit $$status

# Times the engine at three scales beside its yardsticks (xxd -r, xxd -r + sync -d, the dd
# floor, xdelta3 -d), checks every result byte for byte and prints the figures beside the
# goals; fails when a result or a goal is missed. The cases
# are generated in $(BUILD)/bench/data (about 1.2 GB at the largest) and removed once checked.
bench:
	@./scripts/install-deps.sh bench
	$(WORKFLOW) bench
	./$(BUILD)/bench/korvel-bench

# Retakes docs/screenshot.png from the real program under Xvfb, and docs/screenshot-windows.png
# from korvel-patcher.exe under Wine, and docs/screenshot-windows-console.png from kvpatch.exe in a
# Wine console window.
screenshot: build windows
	@./scripts/install-deps.sh screenshot
	./scripts/screenshot.sh $(BUILD)/korvel-patcher
	cmake --build --preset windows-probe
	./scripts/screenshot-windows.sh $(WIN_BUILD)/korvel-patcher.exe
	./scripts/screenshot-windows-console.sh $(WIN_BUILD)/kvpatch.exe

# The programs, their manual pages, kvpatch's completion, the icon, the .desktop, AppStream and
# file type files and the documents, under PREFIX (default /usr/local).
install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

# The two Debian packages, built with Debian's build flags from the two programs and what they
# ship alone (their checks run in make test): dist/kvpatch_<version>_<arch>.deb and
# dist/korvel-patcher_<version>_<arch>.deb.
deb:
	@./scripts/install-deps.sh deb
	$(WORKFLOW) deb

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(WIN_BUILD) dist
