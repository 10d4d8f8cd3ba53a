// A thread of its own that runs tasks one after another, in the order they
// were queued: the deliveries of a channel run here, beside the event loop.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace calvetor::capture {

class TaskQueue {
  public:
    TaskQueue();
    // Runs every task still queued, then ends the thread.
    ~TaskQueue();
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    void push(std::function<void()> task);
    // Blocks until every task queued so far has run.
    void drain();

  private:
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;
    bool running_ = false; // a task is being run
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace calvetor::capture
