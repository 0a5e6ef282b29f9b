// A library of no use but to be found: the test plants it in the current
// folder, where a program must not pick it up.
extern "C" __declspec(dllexport) int NovuPlanted() { return 42; }
