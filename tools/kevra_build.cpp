#include <cstdio>

int main() {
    std::fprintf(stderr, "usage: kevra-build -o OUT.EXE [options] FILE|DIR...  (not yet)\n");
    return 2;
}
