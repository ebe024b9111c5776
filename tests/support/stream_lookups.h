// Walks a compressed stream the way a table-driven decoder does and notes
// where it ends and how far such a decoder reads: one that looks each code
// up by peeking at as many bits as the code's longest. Only positions are
// followed, not the output, so the walk stops when the symbols cover the
// original size.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "format/arj_format.h"

namespace streamlookups {

struct Walk {
    uint64_t endBit = 0;  // just behind the last code
    uint64_t reach = 0;   // the furthest bit a lookup peeks at, plus one
};

class Reader {
public:
    explicit Reader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}

    uint32_t Get(int count) {
        uint32_t v = 0;
        for (int i = 0; i < count; ++i, ++pos_) {
            const size_t byte = static_cast<size_t>(pos_ / 8);
            if (byte >= bytes_.size()) throw std::runtime_error("stream ends inside a code");
            v = v << 1 | ((bytes_[byte] >> (7 - pos_ % 8)) & 1u);
        }
        return v;
    }
    uint64_t Position() const { return pos_; }

private:
    const std::vector<uint8_t>& bytes_;
    uint64_t pos_ = 0;
};

// A canonical code from its lengths, or a single value that takes no bits.
class Code {
public:
    Code(const uint8_t* lengths, size_t n) {
        for (int len = 1; len <= MaxCodeLength; ++len)
            for (size_t s = 0; s < n; ++s)
                if (lengths[s] == len) {
                    sorted_.push_back(static_cast<uint16_t>(s));
                    ++counts_[len];
                    longest_ = len;
                }
    }
    explicit Code(uint16_t single) : single_(single) {}

    uint16_t Decode(Reader& in, Walk& walk) const {
        if (longest_ == 0) return single_;
        walk.reach = std::max(walk.reach, in.Position() + static_cast<uint64_t>(longest_));
        uint32_t code = 0, first = 0, index = 0;
        for (int len = 1; len <= longest_; ++len) {
            code |= in.Get(1);
            if (code - first < counts_[len]) return sorted_[index + code - first];
            index += counts_[len];
            first = (first + counts_[len]) << 1;
            code <<= 1;
        }
        throw std::runtime_error("no such code");
    }

private:
    std::vector<uint16_t> sorted_;
    std::array<uint32_t, MaxCodeLength + 1> counts_{};
    int longest_ = 0;
    uint16_t single_ = 0;
};

inline Code ReadSmallSet(Reader& in, size_t size, int countBits, int specialPosition) {
    const uint32_t n = in.Get(countBits);
    if (n == 0) return Code(static_cast<uint16_t>(in.Get(countBits)));
    std::vector<uint8_t> lengths(size, 0);
    for (uint32_t i = 0; i < n;) {
        uint32_t length = in.Get(SmallLengthBits);
        if (length == SmallLengthEscape)
            while (in.Get(1)) ++length;
        lengths.at(i++) = static_cast<uint8_t>(length);
        if (static_cast<int>(i) == specialPosition) i += in.Get(LengthCodeZerosBits);
    }
    return Code(lengths.data(), size);
}

inline Walk WalkStream(const std::vector<uint8_t>& stream, uint64_t originalSize) {
    Reader in(stream);
    Walk walk;
    uint64_t out = 0;
    while (out < originalSize) {
        uint32_t symbolsLeft = in.Get(BlockSymbolCountBits);
        if (symbolsLeft == 0) symbolsLeft = 1u << BlockSymbolCountBits;
        const Code lengthCodes = ReadSmallSet(in, NumLengthCodes, LengthCodeCountBits, LengthCodeZerosPosition);
        const uint32_t n = in.Get(SymbolCountBits);
        std::vector<uint8_t> lengths(NumSymbols, 0);
        for (uint32_t i = 0; n != 0 && i < n;) {
            const uint16_t c = lengthCodes.Decode(in, walk);
            const uint32_t run = c == 0 ? 1 : c == 1 ? in.Get(ShortZeroRunBits) + ShortZeroRunBase
                                 : c == 2       ? in.Get(LongZeroRunBits) + LongZeroRunBase
                                                : 0;
            if (run == 0) lengths.at(i++) = static_cast<uint8_t>(c - LengthCodeBias);
            i += run;
        }
        const Code symbols = n == 0 ? Code(static_cast<uint16_t>(in.Get(SymbolCountBits)))
                                    : Code(lengths.data(), NumSymbols);
        const Code distances = ReadSmallSet(in, NumDistanceCodes, DistanceCountBits, -1);
        for (; symbolsLeft > 0 && out < originalSize; --symbolsLeft) {
            const uint16_t s = symbols.Decode(in, walk);
            if (s < FirstMatchSymbol) {
                ++out;
                continue;
            }
            const uint16_t cls = distances.Decode(in, walk);
            if (cls > 1) in.Get(cls - 1);
            out += s - MatchLengthBias;
        }
    }
    walk.endBit = in.Position();
    return walk;
}

}  // namespace streamlookups
