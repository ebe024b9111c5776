// Encodes segments on worker threads. The caller hands jobs over in the
// order it wants them back and keeps their number bounded; the bits of a
// job do not depend on which thread encoded it.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "lib/encoder.h"

namespace kevra::tool {

class EncoderPool {
public:
    struct Job;
    using Ticket = std::shared_ptr<Job>;

    // `threads` workers; with 1 there are none, and a job is encoded on the
    // calling thread when it is waited for.
    explicit EncoderPool(unsigned threads);
    ~EncoderPool();
    EncoderPool(const EncoderPool&) = delete;
    EncoderPool& operator=(const EncoderPool&) = delete;

    unsigned Threads() const { return threads_; }

    // Queues the encoding of the segment at `input` + `historySize` (the
    // bytes before it are its history). `input` is kept until the job ends.
    Ticket Submit(const std::vector<uint8_t>& input, size_t historySize, int method);
    // The job's bits, once encoded. Rethrows what the encoding threw.
    const EncodedBits& Wait(const Ticket& job);
    // The job is no longer wanted: if no worker has started it, none will.
    void Drop(const Ticket& job);

private:
    void Work();
    static void Run(Job& job);

    unsigned threads_;
    std::mutex mutex_;
    std::condition_variable queued_, finished_;
    std::deque<Ticket> waiting_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

struct EncoderPool::Job {
    const std::vector<uint8_t>* input;
    size_t historySize;
    int method;
    bool started = false, done = false;
    EncodedBits bits;
    std::exception_ptr error;
};

// The number of online processors (at least 1).
unsigned OnlineProcessors();

}  // namespace kevra::tool
