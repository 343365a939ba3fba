// Linked into the server test programs that run the Firebird engine (tests/CMakeLists.txt).
// The engine nests more locks than ThreadSanitizer's deadlock detector can track (it stops
// the process with "CHECK failed: ... n_recursive_locks"), so the detector is off for
// these programs; races are still reported. tests/core/http keeps the detector on, and
// the end-to-end tests pass the same option to the program they start.
extern "C" const char* __tsan_default_options() {
    return "detect_deadlocks=0";
}
