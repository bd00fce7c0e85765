// The ctest fixture that makes every test clip once, before the av and transcoder tests.
#include "TestClips.h"

int main() { return TestClips::makeAll() ? 0 : 1; }
