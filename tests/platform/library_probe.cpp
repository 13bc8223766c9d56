// A small library that the library test loads: one function, whose answer
// the test knows.
extern "C" int qv_probe_answer(int x) { return 2 * x + 1; }
