// The embedded Firebird engine nests more locks than ThreadSanitizer's deadlock detector
// can track (it stops the process with "CHECK failed: ... n_recursive_locks"). These
// tests run the engine in the test process and in the program they start, so the detector
// is off for them; races are still reported (tests/core/http keeps the detector on).
extern "C" const char* __tsan_default_options() {
    return "detect_deadlocks=0";
}
