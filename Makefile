# halvex: make run starts the server on a demo drive; make test runs every test.
JOBS ?= $(shell nproc)
BUILD := build
ASAN := build-asan
FUZZ := build-fuzz
DEB := build-deb
FUZZ_SECONDS ?= 600

.PHONY: all deps build build-asan test unit e2e fuzz fuzz-short soak run bench interop gluster deb clean

all: build

deps:
	@scripts/install-deps.sh

# The project's own builds (and CI's, through make test) treat warnings as
# errors; a plain cmake build only shows them.
WERROR := -DHALVEX_WERROR=ON

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVEX_SANITIZE=OFF $(WERROR) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# Unit tests run under AddressSanitizer and UndefinedBehaviorSanitizer.
build-asan: deps
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DHALVEX_SANITIZE=ON $(WERROR) >/dev/null
	cmake --build $(ASAN) -j $(JOBS)

unit: build-asan
	cd $(ASAN) && ctest -L unit --output-on-failure -j $(JOBS)

# End-to-end tests run the real build/halvex in private network namespaces.
e2e: build
	cd $(BUILD) && ctest -L e2e --output-on-failure -j 2

# The fuzzer (clang, in build-fuzz) replays its kept findings, then fuzzes
# for FUZZ_SECONDS; make test runs a short pass of it.
fuzz: deps
	tests/fuzz/run_fuzz.sh $(FUZZ) $(FUZZ_SECONDS)

fuzz-short: deps
	tests/fuzz/run_fuzz.sh $(FUZZ) 45

# Every stage runs to its end; a summary line each, then the total
# (scripts/run-tests.sh).
test:
	@scripts/run-tests.sh

# A million mixed calls against build/halvex with its memory sampled (about
# a minute; not part of make test).
soak: build
	cd $(BUILD) && ctest -L soak -V

# The Linux kernel's NFS client against build/halvex, in qemu (not part of
# make test: the first run builds a kernel; ONLY=name,... picks workflows).
interop: build
	@scripts/interop/run.sh

# Drive C: on a GlusterFS volume of two bricks on loopback: the end-to-end
# suites and the kernel client's workflows on it, the SIGKILL restart a
# standby's takeover on the other mount (scripts/gluster/run.sh; root; not
# part of make test or make interop).
gluster: build
	@scripts/gluster/run.sh

run: build
	@scripts/run-demo.sh

# Load figures: the release build's server against the load tool's baseline
# (BENCH_ARGS passes options, e.g. BENCH_ARGS='--seconds 5 --ops read,write').
bench: build
	$(BUILD)/bench/halvex-bench $(BENCH_ARGS)

# The Debian package halvex_VERSION_ARCH.deb, built in $(DEB)/ and left
# there, checked by lintian and systemd-analyze (scripts/build-deb.sh).
deb:
	@scripts/install-deps.sh --deb
	@scripts/build-deb.sh

clean:
	rm -rf $(BUILD) $(ASAN) $(FUZZ) $(DEB)
