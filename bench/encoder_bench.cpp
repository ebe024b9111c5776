// Encoder benchmark: compressed size and speed of methods 1-3 over the
// files given (each file one stream, as each member is one stream).
// Usage: encoder_bench FILE...
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "lib/encoder.h"

int main(int argc, char** argv) {
    std::vector<std::vector<uint8_t>> files;
    size_t total = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        total += files.back().size();
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: encoder_bench FILE...\n");
        return 2;
    }
    std::printf("%-10s %12s %12s %7s %9s\n", "encoder", "input", "output", "ratio", "MB/s");
    for (int method = 1; method <= 3; ++method) {
        size_t out = 0;
        auto start = std::chrono::steady_clock::now();
        for (const auto& f : files) out += kevra::tool::Compress(f, method).size();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("method %-3d %12zu %12zu %7.4f %9.2f\n", method, total, out, double(out) / double(total),
                    double(total) / 1e6 / seconds);
    }
}
