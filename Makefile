# The two commands of the project, and the longer jobs that stay out of the test run.
#   make demo   set up, build, write the demo projects and run the upgrade test on them
#   make test   set up, build and run every test

BUILD      ?= build
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
PREFIX     ?= /usr/local

.PHONY: all setup configure build demo test install package bench bench-workers bench-memory bench-zip64 fuzz fuzz-long try-engines clean

all: build

setup:
	@scripts/setup.sh

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

# The demo needs the programs, the tool and the engine only.
demo: configure
	@cmake --build $(BUILD) -j $(JOBS) --target kpj5host UpdateTest RDMEngine kpj5samples kpj5host_migrations
	@scripts/demo.sh $(BUILD)

# The programs, the libraries, the migrations, the man pages and the bash completion below
# PREFIX (DESTDIR=DIR puts them below DIR as a package build does), stripped.
install: build
	@cmake --install $(BUILD) --prefix $(PREFIX) --strip

# The Debian package: $(BUILD)/kpj5-upgrade-test_<version>_<arch>.deb, for apt-get install ./FILE.
package: build
	@cd $(BUILD) && cpack -G DEB

bench: setup
	@cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVO_BUILD_BENCH=ON >/dev/null
	@cmake --build $(BUILD)-bench -j $(JOBS)
	@scripts/bench.sh $(BUILD)-bench

# Batch runs with worker processes: 1,000 projects with --jobs 1, 2, 4, 8, pinned and unpinned
# (docs/workers.md). BASELINE_BIN=DIR also times an earlier build's run of one process.
bench-workers: setup
	@cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVO_BUILD_BENCH=ON >/dev/null
	@cmake --build $(BUILD)-bench -j $(JOBS) --target kpj5host UpdateTest RDMEngine kpj5samples kpj5host_migrations
	@python3 bench/workers.py $(BUILD)-bench/bin
	@python3 bench/workers_scaling.py $(BUILD)-bench/bin

# The supervisor's peak memory over batch runs of 1,000, 10,000 and 100,000 small projects with
# --jobs 8 (and of one process), which must stay flat (docs/scale.md). BASELINE_BIN=DIR also
# measures an earlier build's runs.
bench-memory: setup
	@cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVO_BUILD_BENCH=ON >/dev/null
	@cmake --build $(BUILD)-bench -j $(JOBS) --target kpj5host UpdateTest RDMEngine kpj5samples kpj5host_migrations
	@python3 bench/batch_memory.py $(BUILD)-bench/bin

# The Zip64 round trip of one entry over 4 GiB against zip and unzip (about 20 GB of free disk, half an hour).
bench-zip64: setup
	@cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVO_BUILD_BENCH=ON >/dev/null
	@cmake --build $(BUILD)-bench -j $(JOBS) --target tarvozip
	@bench/zip64/roundtrip.sh $(BUILD)-bench

# The shard recipes of docs/scale.md on real engines on this machine: GNU parallel over ssh to an
# sshd on localhost, a job array on a one-node Slurm; installs and starts what it needs, so not in CI.
try-engines: configure
	@cmake --build $(BUILD) -j $(JOBS) --target kpj5host UpdateTest RDMEngine kpj5samples kpj5host_migrations
	@scripts/try-engines.sh $(BUILD)

fuzz: setup
	@scripts/fuzz.sh $(BUILD)-fuzz 60

# Each target for half an hour, the archive target for 10 million inputs.
fuzz-long: setup
	@scripts/fuzz.sh $(BUILD)-fuzz 1800 10000000

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-fuzz $(BUILD)-asan
