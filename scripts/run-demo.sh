#!/usr/bin/env bash
# The demo: builds the library and plays the test stream server's streams in a window.
echo "The demo arrives with the library's exports; until then, run the tests: bash scripts/run-tests.sh"
