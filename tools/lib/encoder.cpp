#include "lib/encoder.h"

#include <algorithm>
#include <stdexcept>

#include "lib/bit_writer.h"
#include "lib/block_writer.h"
#include "lib/lz_parser.h"

namespace kevra::tool {

namespace {

// Block boundaries: the tokens are cut into chunks, and a chunk joins the
// block before it when one block of both costs no more than two blocks
// (each block pays for its header, but a code tuned to each part may win).
// A block is written as soon as the chunk after it did not join it.
class BlockSplitter {
public:
    void Add(const std::vector<Token>& tokens, BitWriter& out) {
        pending_.insert(pending_.end(), tokens.begin(), tokens.end());
        Decide(false, out);
    }

    void Finish(BitWriter& out) {
        Decide(true, out);
        if (blockEnd_ > 0) WriteBlock(out, pending_.data(), blockEnd_);
    }

private:
    static constexpr size_t ChunkTokens = 1024;

    // Joins or closes while the next chunk is complete (or the input ended).
    void Decide(bool ended, BitWriter& out) {
        if (blockEnd_ == 0) {
            if (pending_.empty() || (!ended && pending_.size() < ChunkTokens)) return;
            blockEnd_ = std::min(pending_.size(), ChunkTokens);
            block_ = Count(0, blockEnd_);
            blockCost_ = BlockCost(block_);
        }
        while (blockEnd_ < pending_.size() && (ended || pending_.size() >= blockEnd_ + ChunkTokens)) {
            const size_t chunkEnd = std::min(pending_.size(), blockEnd_ + ChunkTokens);
            TokenCounts chunk = Count(blockEnd_, chunkEnd);
            const uint64_t chunkCost = BlockCost(chunk);
            if (chunkEnd <= MaxBlockSymbols) {
                TokenCounts joined = block_;
                joined.Add(chunk);
                const uint64_t joinedCost = BlockCost(joined);
                if (joinedCost <= blockCost_ + chunkCost) {
                    blockEnd_ = chunkEnd;
                    block_ = joined;
                    blockCost_ = joinedCost;
                    continue;
                }
            }
            WriteBlock(out, pending_.data(), blockEnd_);
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(blockEnd_));
            blockEnd_ = chunkEnd - blockEnd_;
            block_ = chunk;
            blockCost_ = chunkCost;
        }
    }

    TokenCounts Count(size_t begin, size_t end) const {
        TokenCounts counts;
        counts.Add(pending_.data() + begin, end - begin);
        return counts;
    }

    std::vector<Token> pending_;  // from the open block's first token on
    size_t blockEnd_ = 0;         // tokens in the open block; 0 before the first
    TokenCounts block_;
    uint64_t blockCost_ = 0;
};

// Input is parsed in pieces of this size, so that a large buffer handed
// over at once is not copied whole.
constexpr size_t FeedPiece = size_t{1} << 18;

}  // namespace

struct StreamEncoder::State {
    explicit State(int method) : parser(MakeParser(input, EffortForMethod(method))) {}

    // Parses what the input allows, writes the blocks that are decided and
    // drops the input no longer needed.
    void Advance(std::vector<uint8_t>& out) {
        tokens.clear();
        parser->Parse(tokens);
        blocks.Add(tokens, bits);
        input.Release(parser->OldestNeeded());
        bits.TakeBytes(out);
    }

    InputWindow input;
    std::unique_ptr<Parser> parser;
    BlockSplitter blocks;
    BitWriter bits;
    std::vector<Token> tokens;
};

StreamEncoder::StreamEncoder(int method) {
    if (method < 1 || method > 3) throw std::invalid_argument("compression method must be 1, 2 or 3");
    state_ = std::make_unique<State>(method);
}

StreamEncoder::~StreamEncoder() = default;

void StreamEncoder::Write(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
    for (size_t done = 0; done < size;) {
        const size_t piece = std::min(FeedPiece, size - done);
        state_->input.Append(data + done, piece);
        state_->Advance(out);
        done += piece;
    }
}

void StreamEncoder::Finish(std::vector<uint8_t>& out) {
    state_->input.Finish();
    state_->Advance(out);
    state_->blocks.Finish(state_->bits);
    std::vector<uint8_t> tail = state_->bits.Finish();
    out.insert(out.end(), tail.begin(), tail.end());
}

std::vector<uint8_t> Compress(const uint8_t* data, size_t size, int method) {
    StreamEncoder encoder(method);
    std::vector<uint8_t> out;
    encoder.Write(data, size, out);
    encoder.Finish(out);
    return out;
}

}  // namespace kevra::tool
