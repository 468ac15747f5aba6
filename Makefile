# make run    builds the Windows programs and starts what the suite can run under Wine
# make test   installs what is missing, builds every configuration and runs every test
# make tsan   builds the host tests of the code with threads under ThreadSanitizer and runs them
# make bench  builds the benchmark programs (native, optimised; win64's under Wine), runs every one,
#             prints the time taken and names each step that failed

.PHONY: run test tsan bench deps build clean

deps:
	@bash scripts/deps.sh

build: deps
	@bash scripts/build.sh host win32 win64

test: deps
	@bash scripts/test.sh

tsan: deps
	@bash scripts/tsan.sh

run: deps
	@bash scripts/build.sh win64
	@bash scripts/run.sh

bench: deps
	@bash scripts/bench.sh

clean:
	rm -rf build
