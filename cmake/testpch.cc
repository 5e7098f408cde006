// Builds the test binaries' shared precompiled header (see vesk_test_pch in
// VeskLibrary.cmake); the program itself does nothing.
int main() { return 0; }
