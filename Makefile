# Everything runs from a local virtual environment that the targets make
# themselves, so a fresh clone needs only CPython, a C++ compiler and root
# (for GoogleTest and ISA-L from Debian, when they are missing).

PYTHON ?= python3
VENV   ?= .venv
PY     := $(VENV)/bin/python
BUILD  ?= build/release
JOBS   ?= 2

.PHONY: all test test-cpp test-python build demo bench clean test-sanitize fuzz

all: build

$(VENV)/.ready: tools/requirements-dev.txt tools/ensure-debian-packages.sh
	$(PYTHON) -m venv $(VENV)
	$(PY) -m pip install -q --upgrade pip
	$(PY) -m pip install -q -r tools/requirements-dev.txt
	bash tools/ensure-debian-packages.sh
	touch $@

# Builds and installs the module into the venv; the same build tree also holds
# the C++ unit tests.
build: $(VENV)/.ready
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) $(PY) -m pip install -q --no-build-isolation \
	  -Cbuild-dir=$(BUILD) -Ccmake.define.QUORVEX_TESTS=ON .

test-cpp: build
	$(VENV)/bin/ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-python: build
	$(PY) -m pytest tests/python -q

test: test-cpp test-python

# AddressSanitizer and UndefinedBehaviorSanitizer over both suites, and
# ThreadSanitizer over the runtime's C++ tests and the reference index's count
# on the pool (build/asan, build/tsan).
test-sanitize: $(VENV)/.ready
	VENV=$(VENV) JOBS=$(JOBS) bash tools/sanitize.sh

# Each libFuzzer target for FUZZ_SECONDS (build/fuzz; needs clang).
FUZZ_SECONDS ?= 60
fuzz: $(VENV)/.ready
	VENV=$(VENV) JOBS=$(JOBS) FUZZ_SECONDS=$(FUZZ_SECONDS) bash tools/fuzz.sh

# The venv carries primer3-py and matplotlib (tools/requirements-dev.txt), which
# `quorvex demo` needs for primer design and pictures.
demo: build
	$(VENV)/bin/quorvex demo --out-dir demo-out

clean:
	rm -rf build $(VENV)
