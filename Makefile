# Kelvane: the two commands are `make run` and `make test`; both install what is missing first.

BUILD_DIR   ?= build
ASAN_DIR    ?= build-asan
TSAN_DIR    ?= build-tsan
FUZZ_DIR    ?= build-fuzz
# Seconds each fuzzing harness runs in `make fuzz`.
FUZZ_SECONDS ?= 20
FUZZERS     := mask_list ini_file text_search regex extract query index extract_cache
CMAKE_FLAGS ?=
PACKAGES := cmake ninja-build g++ pkg-config qt6-base-dev libgtest-dev libgmock-dev libbenchmark-dev \
            libicu-dev liblnk-dev libbfio-dev xvfb xauth imagemagick fonts-dejavu-core \
            libpcre2-dev libpoppler-cpp-dev libarchive-dev libexpat1-dev libsqlite3-dev zlib1g-dev \
            findutils fd-find ripgrep ugrep time dbus-daemon shared-mime-info python3 \
            poppler-utils unzip
# Only `make fuzz` needs clang and its libFuzzer runtime.
FUZZ_PACKAGES := clang libclang-rt-14-dev

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps build run test test-asan test-tsan fuzz bench clean

all: build

deps:
	@missing=$$(for p in $(PACKAGES) $(EXTRA_PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) apt-get update -qq && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $$missing; \
	fi

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR)

# Starts the window; without a display it says so and runs the command-line front end on $HOME.
run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  ./$(BUILD_DIR)/kelvane; \
	else \
	  echo "No display found (DISPLAY and WAYLAND_DISPLAY are empty): running the command-line front end instead."; \
	  echo "./$(BUILD_DIR)/kelvane-cli --base \"$$HOME\" --masks '*'"; \
	  ./$(BUILD_DIR)/kelvane-cli --base "$$HOME" --masks '*'; \
	fi

test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer. In both sanitized runs memcmp is checked up
# to its first difference, as far as it reads (strict_memcmp=0): a text of half a megabyte compared at many places
# would otherwise have each comparison check all its bytes, which took the thread-sanitized long-text test minutes.
test-asan: deps
	cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELVANE_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN_DIR)
	cd $(ASAN_DIR) && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0:strict_memcmp=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --output-on-failure -j2

# The walker's, the text search's, the command line's and the window's tests under ThreadSanitizer; any report fails
# the test. Only those test programs are built, at -O1 with full debug information and assertions on: reports keep
# their whole stacks, and code that computes much runs a third faster than unoptimised. tsan.supp says what of Qt
# and GLib is left unchecked, and why.
empty :=
space := $(empty) $(empty)
TSAN_TESTS := engine_tests engine_status_tests content_tests cli_tests kelvane_ui_tests
test-tsan: deps
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo '-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g' \
	  -DKELVANE_TSAN=ON $(CMAKE_FLAGS)
	cmake --build $(TSAN_DIR) --target $(TSAN_TESTS)
	cd $(TSAN_DIR) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:strict_memcmp=0:suppressions=$(CURDIR)/tsan.supp \
	  QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2 -L '^($(subst $(space),|,$(TSAN_TESTS)))$$'

# The fuzzing harnesses of fuzz/ (clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer), each run for
# FUZZ_SECONDS from the seeds in fuzz/corpus/<name>; what they learn goes to $(FUZZ_DIR)/corpus/<name>, a failing
# input to $(FUZZ_DIR)/artifacts/<name>/.
fuzz:
	$(MAKE) deps EXTRA_PACKAGES="$(FUZZ_PACKAGES)"
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DKELVANE_FUZZ=ON -DKELVANE_TESTS=OFF -DKELVANE_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(FUZZ_DIR) --target $(FUZZERS:%=%_fuzzer)
	@for f in $(FUZZERS); do \
	  mkdir -p $(FUZZ_DIR)/corpus/$$f $(FUZZ_DIR)/artifacts/$$f && \
	  echo "== $$f: $(FUZZ_SECONDS) s" && \
	  $(FUZZ_DIR)/fuzz/$${f}_fuzzer -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_DIR)/artifacts/$$f/ $(FUZZ_DIR)/corpus/$$f fuzz/corpus/$$f || exit 1; \
	done

bench: build
	bash bench/compare.sh

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(TSAN_DIR) $(FUZZ_DIR)
