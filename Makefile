# make run    builds the Windows programs and starts what the suite can run under Wine
# make test   installs what is missing, builds every configuration and runs every test
# make tsan   builds the host tests of the code with threads under ThreadSanitizer and runs them
# make bench  builds the benchmark programs (native, optimised), runs them and prints the time taken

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
	@start=$$(date +%s); status=0; bash scripts/build.sh bench && bash scripts/bench.sh || status=$$?; \
	elapsed=$$(( $$(date +%s) - start )); \
	echo "make bench: built and ran in $$((elapsed / 60)) min $$((elapsed % 60)) s"; exit $$status

clean:
	rm -rf build
