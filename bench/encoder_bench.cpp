// Encoder benchmark: compressed size and speed of methods 1-3 over the
// files given (each file one stream, as each member is one stream), in
// CPU seconds.
// Usage: encoder_bench [-m METHOD] FILE...
//        encoder_bench --stream METHOD FILE   (one file streamed in 1 MB
//        pieces: run under /usr/bin/time -v for the encoder's peak memory)
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lib/encoder.h"

namespace {

int Stream(int method, const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "encoder_bench: cannot read %s\n", path);
        return 2;
    }
    kevra::tool::StreamEncoder encoder(method);
    std::vector<char> piece(1 << 20);
    std::vector<uint8_t> out;
    size_t total = 0, written = 0;
    const std::clock_t start = std::clock();
    while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
        encoder.Write(reinterpret_cast<const uint8_t*>(piece.data()), static_cast<size_t>(in.gcount()), out);
        total += static_cast<size_t>(in.gcount());
        written += out.size();
        out.clear();
    }
    encoder.Finish(out);
    written += out.size();
    const double seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
    std::printf("method %-3d %12zu %12zu %7.4f %8.3f %9.2f (streamed)\n", method, total, written,
                double(written) / double(total), seconds, double(total) / 1e6 / seconds);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--stream") return Stream(std::atoi(argv[2]), argv[3]);
    int first = 1, last = 3;
    int arg = 1;
    if (argc > 2 && std::string(argv[1]) == "-m") {
        first = last = std::atoi(argv[2]);
        arg = 3;
    }
    std::vector<std::vector<uint8_t>> files;
    size_t total = 0;
    for (int i = arg; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        total += files.back().size();
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: encoder_bench [-m METHOD] FILE...\n");
        return 2;
    }
    // CPU time, not wall time: the figure holds on a busy machine too.
    std::printf("%-10s %12s %12s %7s %8s %9s\n", "encoder", "input", "output", "ratio", "cpu s", "MB/s");
    for (int method = first; method <= last; ++method) {
        size_t out = 0;
        const std::clock_t start = std::clock();
        for (const auto& f : files) out += kevra::tool::Compress(f, method).size();
        const double seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
        std::printf("method %-3d %12zu %12zu %7.4f %8.3f %9.2f\n", method, total, out, double(out) / double(total),
                    seconds, double(total) / 1e6 / seconds);
    }
}
