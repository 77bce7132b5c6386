#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

// Ends the test process with a failure when the scope it guards has not returned within the
// limit: a value that sends the code into an endless loop fails the test instead of stalling the
// suite. The guarded code runs on the test's own thread; the watchdog only waits for it.
class HangWatchdog {
public:
    explicit HangWatchdog(std::string what, std::chrono::seconds limit = std::chrono::seconds(20))
        : _thread([this, what = std::move(what), limit] {
              std::unique_lock lock(_mutex);
              if (_done.wait_for(lock, limit, [this] { return _finished; })) return;
              std::fprintf(stderr, "HangWatchdog: %s did not return within %lld s\n", what.c_str(),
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
