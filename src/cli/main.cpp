// kelvandrost-cli: scripted work on the core (simulate, convert).
#include <cstdio>

int main() {
    std::fputs("usage: kelvandrost-cli simulate|convert ... (--help)\n", stderr);
    return 2;
}
