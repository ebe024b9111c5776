// Hand-built compressed streams for tests: a bit writer (most significant bit
// first, as the decoder reads), canonical Huffman codes from code lengths,
// and a writer of whole blocks (header, literals, matches).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testbits {

class BitWriter {
public:
    // Appends the low `count` bits of `value`, most significant first.
    BitWriter& Put(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (bits_ % 8 == 0) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (bits_ % 8));
            ++bits_;
        }
        return *this;
    }
    // The bytes so far; the last one is padded with zero bits.
    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    size_t BitCount() const { return bits_; }

private:
    std::vector<uint8_t> bytes_;
    size_t bits_ = 0;
};

// Canonical codes: shorter codes first, within one length increasing symbols
// take consecutive values (as Deflate assigns them). Length 0: no code.
inline std::vector<uint32_t> CanonicalCodes(const std::vector<uint8_t>& lengths) {
    uint32_t count[17] = {};
    for (uint8_t l : lengths) ++count[l];
    count[0] = 0;
    uint32_t next[18] = {};
    for (int len = 1; len <= 16; ++len) next[len + 1] = (next[len] + count[len]) << 1;
    std::vector<uint32_t> codes(lengths.size());
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s]) codes[s] = next[lengths[s]]++;
    return codes;
}

// One length of a small-code set: 0-6 as 3 bits, 7 and above as 111, one 1
// per unit above 7, and a closing 0.
inline void PutSmallLength(BitWriter& w, int length) {
    if (length < 7) {
        w.Put(length, 3);
        return;
    }
    w.Put(7, 3);
    for (int i = 7; i < length; ++i) w.Put(1, 1);
    w.Put(0, 1);
}

// Writes blocks whose three codes are given by their lengths. The length-code
// code is fixed (length codes 0-12 of 4 bits, 13-18 of 5 bits, a complete
// code), symbol lengths are sent one by one (zeros as length code 0).
class BlockWriter {
public:
    // Symbols 0 and 1 of 8 bits, 2-509 of 9; classes 0-14 of 4 bits, 15-16 of 5.
    static std::vector<uint8_t> DefaultSymbolLengths() {
        std::vector<uint8_t> l(510, 9);
        l[0] = l[1] = 8;
        return l;
    }
    static std::vector<uint8_t> DefaultDistanceLengths() {
        std::vector<uint8_t> l(17, 4);
        l[15] = l[16] = 5;
        return l;
    }

    explicit BlockWriter(BitWriter& w, std::vector<uint8_t> symbolLengths = DefaultSymbolLengths(),
                         std::vector<uint8_t> distanceLengths = DefaultDistanceLengths())
        : w_(w), symbolLengths_(std::move(symbolLengths)), distanceLengths_(std::move(distanceLengths)) {
        lengthCodeLengths_.assign(19, 4);
        for (int i = 13; i < 19; ++i) lengthCodeLengths_[i] = 5;
        lengthCodes_ = CanonicalCodes(lengthCodeLengths_);
        symbolCodes_ = CanonicalCodes(symbolLengths_);
        distanceCodes_ = CanonicalCodes(distanceLengths_);
    }

    // A block header for `symbolCount` symbols (65,536 is written as 0).
    void Header(uint32_t symbolCount) {
        w_.Put(symbolCount & 0xFFFF, 16);  // symbols in the block
        LengthCode();
        SymbolLengths();
        DistanceLengths();
    }
    // The header's three parts, for headers built in pieces.
    void LengthCode() {
        w_.Put(19, 5);  // length-code count
        for (int i = 0; i < 19; ++i) {
            PutSmallLength(w_, lengthCodeLengths_[i]);
            if (i == 2) w_.Put(0, 2);  // no zero lengths behind the third
        }
    }
    void SymbolLengths() {
        size_t n = symbolLengths_.size();
        while (n > 0 && symbolLengths_[n - 1] == 0) --n;
        w_.Put(static_cast<uint32_t>(n), 9);  // symbol-length count
        for (size_t i = 0; i < n; ++i) {
            int code = symbolLengths_[i] ? symbolLengths_[i] + 2 : 0;
            w_.Put(lengthCodes_[code], lengthCodeLengths_[code]);
        }
    }
    void DistanceLengths() {
        size_t d = distanceLengths_.size();
        while (d > 0 && distanceLengths_[d - 1] == 0) --d;
        w_.Put(static_cast<uint32_t>(d), 5);  // distance-length count
        for (size_t i = 0; i < d; ++i) PutSmallLength(w_, distanceLengths_[i]);
    }

    void Symbol(int s) { w_.Put(symbolCodes_[s], symbolLengths_[s]); }
    void Literal(uint8_t b) { Symbol(b); }
    // A match of 3-256 bytes reaching `distance` (1-65,536) bytes back.
    void Match(int length, uint32_t distance) {
        Symbol(length + 253);
        uint32_t back = distance - 1;
        int k = 0;
        while ((1u << k) <= back) ++k;  // class: 0 for back 0, else bit length of back
        w_.Put(distanceCodes_[k], distanceLengths_[k]);
        if (k > 1) w_.Put(back - (1u << (k - 1)), k - 1);
    }

private:
    BitWriter& w_;
    std::vector<uint8_t> symbolLengths_, distanceLengths_, lengthCodeLengths_;
    std::vector<uint32_t> symbolCodes_, distanceCodes_, lengthCodes_;
};

}  // namespace testbits
