# The two commands a newcomer needs: `make run` and `make test`.
BUILD      := build
ASAN_BUILD := build-asan
WIN_BUILD  := build-windows
WIN_ZIP    := dist/korvel-patcher-windows-x64.zip
JOBS       := -j2
# Every configure of the normal build names all its options, so that make run, make check and
# the whole build share build/ and its objects without a rebuild between them. Warnings are
# errors in the project's own targets (a plain cmake configure only reports them).
CONFIGURE  := cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DKORVEL_WARNINGS_AS_ERRORS=ON -DKORVEL_DEBIAN_FLAGS=ON
WHOLE      := -DKORVEL_GUI=ON -DBUILD_TESTING=ON -DKORVEL_PACKAGING=ON -DKORVEL_BENCH=ON
ASAN_CONFIGURE := cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
		-DKORVEL_WARNINGS_AS_ERRORS=ON -DKORVEL_SANITIZE=ON -DKORVEL_FUZZ=ON -DKORVEL_BENCH=OFF -DKORVEL_PACKAGING=OFF

.PHONY: all deps build run check test test-asan windows test-windows bench bench-window fuzz screenshot install deb clean

all: build

# Only what the window program needs, and only the program: the quickest way to its window.
run:
	@./scripts/install-deps.sh run
	$(CONFIGURE) -DKORVEL_GUI=ON -DBUILD_TESTING=OFF -DKORVEL_PACKAGING=OFF -DKORVEL_BENCH=OFF
	cmake --build $(BUILD) $(JOBS) --target korvel-patcher
	./$(BUILD)/korvel-patcher

# The engine's and kvpatch's tests in the normal build alone: the inner loop while working on them.
check:
	@./scripts/install-deps.sh check
	$(CONFIGURE) -DKORVEL_GUI=OFF -DBUILD_TESTING=ON -DKORVEL_PACKAGING=OFF -DKORVEL_BENCH=OFF
	cmake --build $(BUILD) $(JOBS) --target check-programs
	cd $(BUILD) && ctest --output-on-failure $(JOBS) -L check

deps:
	@./scripts/install-deps.sh test

# The whole normal build: the window program, every test of it, the benchmark and the packages.
build:
	@./scripts/install-deps.sh build
	$(CONFIGURE) $(WHOLE)
	cmake --build $(BUILD) $(JOBS)

# The sanitizer build (with the short fuzz runs) and the Windows build under Wine first, the
# normal build last, so the output ends with the normal suite's CTest summary.
test: build test-asan test-windows
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure $(JOBS)

test-asan:
	@./scripts/install-deps.sh test
	$(ASAN_CONFIGURE)
	cmake --build $(ASAN_BUILD) $(JOBS)
	cd $(ASAN_BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure $(JOBS)

# korvel-patcher.exe and kvpatch.exe for 64-bit Windows, cross-built with mingw-w64 and linked
# statically, zipped with README.txt (the window program, kvpatch and the patch format) and the
# licence, both as Windows text files.
windows:
	@./scripts/install-deps.sh windows
	cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
		-DKORVEL_GUI=ON -DKORVEL_WARNINGS_AS_ERRORS=ON
	cmake --build $(WIN_BUILD) $(JOBS) --target windows_zip
	mkdir -p dist
	cp $(WIN_BUILD)/korvel-patcher-windows-x64.zip $(WIN_ZIP)
	@for exe in korvel-patcher kvpatch; do \
		echo "$(WIN_ZIP): $$exe.exe $$(stat -c %s $(WIN_BUILD)/$$exe.exe) bytes"; done

# The engine and kvpatch tests built for Windows, run under Wine in the build's own prefix.
test-windows: windows
	cmake --build $(WIN_BUILD) $(JOBS)
	cd $(WIN_BUILD) && ctest --output-on-failure $(JOBS)

# Times how the window program answers while it loads, checks and applies a 100 MB patch, on a
# virtual X display (bench/window-response.sh).
bench-window:
	@./scripts/install-deps.sh bench
	$(CONFIGURE) $(WHOLE)
	cmake --build $(BUILD) $(JOBS) --target korvel-window-bench korvel-bench-gen
	./bench/window-response.sh $(BUILD)

# Each fuzz target for FUZZ_SECONDS, both at once (one per core), in the sanitizer build. The
# working corpus grows in $(ASAN_BUILD)/fuzz/long/; crash reproducers land beside it.
FUZZ_SECONDS ?= 600
FUZZERS      := reader operations

fuzz:
	@./scripts/install-deps.sh test
	$(ASAN_CONFIGURE)
	cmake --build $(ASAN_BUILD) $(JOBS) --target $(addprefix fuzz_,$(FUZZERS))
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
	$(CONFIGURE) $(WHOLE)
	cmake --build $(BUILD) $(JOBS) --target korvel-bench korvel-bench-ab
	./$(BUILD)/bench/korvel-bench

# Retakes docs/screenshot.png from the real program under Xvfb, and docs/screenshot-windows.png
# from korvel-patcher.exe under Wine, and docs/screenshot-windows-console.png from kvpatch.exe in a
# Wine console window.
screenshot: build windows
	@./scripts/install-deps.sh screenshot
	./scripts/screenshot.sh $(BUILD)/korvel-patcher
	cmake --build $(WIN_BUILD) $(JOBS) --target window-probe
	./scripts/screenshot-windows.sh $(WIN_BUILD)/korvel-patcher.exe
	./scripts/screenshot-windows-console.sh $(WIN_BUILD)/kvpatch.exe

# The programs, their manual pages, kvpatch's completion, the icon, the .desktop, AppStream and
# file type files and the documents, under PREFIX (default /usr/local).
install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

# The two Debian packages of the normal build, which takes Debian's build flags:
# dist/kvpatch_<version>_<arch>.deb and dist/korvel-patcher_<version>_<arch>.deb.
deb: build
	rm -rf $(BUILD)/deb
	cpack --config $(BUILD)/CPackConfig.cmake -B $(CURDIR)/$(BUILD)/deb
	mkdir -p dist
	cp $(BUILD)/deb/*.deb dist/

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(WIN_BUILD) dist
