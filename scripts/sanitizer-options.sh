# Sourced by the test scripts before running the sanitizer build's tests.
# A sanitizer's report ends a program with status 86, which no program here
# uses, so that a report from a program a test starts is never taken for one
# of the program's own failures; the tests also look for the report on the
# program's stderr (tests/support/SanitizerReport.h).
export ASAN_OPTIONS=detect_leaks=1:exitcode=86
export LSAN_OPTIONS=exitcode=86
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=86
