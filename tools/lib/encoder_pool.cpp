/*
 * Runs segment encodings on worker threads, or on the caller's thread when the pool was made for
 * one thread. Submit wraps the input in a shared Job and queues it. A worker takes jobs from the
 * front under the mutex, marks each started, encodes it outside the lock and signals finished_
 * once it is done. Wait blocks until the job's done flag is set. Drop takes an unstarted job off
 * the queue or waits out a running one, so the caller may release the input vector after either
 * returns.
 */
#include "lib/encoder_pool.h"

#include <unistd.h>

#include <algorithm>

namespace kevra::tool {

EncoderPool::EncoderPool(unsigned threads) : threads_(std::max(1u, threads)) {
    // With one thread no worker is made; Submit then only records the job, and Wait encodes it.
    if (threads_ == 1) return;
    for (unsigned i = 0; i < threads_; ++i) workers_.emplace_back([this] { Work(); });
}

EncoderPool::~EncoderPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_all();
    for (std::thread& t : workers_) t.join();
}

EncoderPool::Ticket EncoderPool::Submit(const std::vector<uint8_t>& input, size_t historySize, int method) {
    Ticket job = std::make_shared<Job>();
    job->input = &input;
    job->historySize = historySize;
    job->method = method;
    if (workers_.empty()) return job;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting_.push_back(job);
    }
    queued_.notify_one();
    return job;
}

const EncodedBits& EncoderPool::Wait(const Ticket& job) {
    if (workers_.empty()) {
        // A job already dropped or waited for is marked done, so it is not encoded again here.
        if (!job->done) {
            Run(*job);
            job->started = job->done = true;
        }
    } else {
        std::unique_lock<std::mutex> lock(mutex_);
        finished_.wait(lock, [&] { return job->done; });
    }
    if (job->error) std::rethrow_exception(job->error);
    return job->bits;
}

void EncoderPool::Drop(const Ticket& job) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!job->started) {
        std::erase(waiting_, job);
        job->started = job->done = true;
        return;
    }
    // A running job still reads its input: wait until it lets go.
    finished_.wait(lock, [&] { return job->done; });
}

void EncoderPool::Work() {
    while (true) {
        Ticket job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            queued_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
            // The queue is empty here only once stopping_ is set, so workers drain every queued
            // job before they exit.
            if (waiting_.empty()) return;
            job = std::move(waiting_.front());
            waiting_.pop_front();
            job->started = true;
        }
        Run(*job);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job->done = true;
        }
        finished_.notify_all();
    }
}

void EncoderPool::Run(Job& job) {
    try {
        // The history sits at the front of the input, so the segment is whatever follows it.
        const size_t size = job.input->size() - job.historySize;
        job.bits = EncodeSegment(job.input->data(), job.historySize, size, job.method);
    } catch (...) {
        // The exception is kept in the job and rethrown by Wait on the thread that asks for the
        // bits.
        job.error = std::current_exception();
    }
}

unsigned OnlineProcessors() {
    long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned>(n) : 1u;
}

}  // namespace kevra::tool
