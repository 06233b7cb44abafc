// A library for the loader tests to find in the test program's own folder.
extern "C" int probeAnswer() {
    return 42;
}
