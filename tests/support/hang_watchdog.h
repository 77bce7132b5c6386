#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

// Ends the test process when a test is still running after its limit: a routine that never returns
// (an event loop that no longer turns) fails the test at once instead of stalling the suite until
// the runner's own time-out. Hold one for the length of the test.
class HangWatchdog {
public:
    explicit HangWatchdog(std::chrono::seconds limit = std::chrono::seconds(30))
        : _thread([this, limit] {
              std::unique_lock lock(_mutex);
              if (_done.wait_for(lock, limit, [this] { return _finished; })) return;
              std::fprintf(stderr, "HangWatchdog: the test is still running after %lld s; taken for a hang\n",
                           static_cast<long long>(limit.count()));
              std::fflush(stderr);
              std::_Exit(EXIT_FAILURE);
          }) {}
    ~HangWatchdog() {
        {
            std::lock_guard lock(_mutex);
            _finished = true;
        }
        _done.notify_one();
        _thread.join();
    }
    HangWatchdog(const HangWatchdog&) = delete;
    HangWatchdog& operator=(const HangWatchdog&) = delete;

private:
    std::mutex _mutex;
    std::condition_variable _done;
    bool _finished = false;
    std::thread _thread;
};
