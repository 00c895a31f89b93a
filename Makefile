# Shortcuts for ./dev, which does the real work (and installs what is missing).
.PHONY: run test bench fuzz package

run:
	./dev run

test:
	./dev test

# Regenerates bench/RESULTS.md.
bench:
	./dev bench

# Runs every fuzz target for 5 minutes.
fuzz:
	./dev fuzz 300

package:
	./dev package
