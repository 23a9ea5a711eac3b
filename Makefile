# The two commands a newcomer needs: `make run` and `make test`.
BUILD      := build
ASAN_BUILD := build-asan
JOBS       := -j2

.PHONY: all deps build run test test-asan bench fuzz screenshot install clean

all: build

deps:
	@./scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) $(JOBS)

run: build
	./$(BUILD)/korvel-patcher

# The sanitizer build (with the short fuzz runs) first, the normal build last, so the
# output ends with the normal suite's CTest summary.
test: build test-asan
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure $(JOBS)

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
		-DKORVEL_SANITIZE=ON -DKORVEL_FUZZ=ON -DKORVEL_BENCH=OFF
	cmake --build $(ASAN_BUILD) $(JOBS)
	cd $(ASAN_BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure $(JOBS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
