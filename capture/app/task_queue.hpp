// A thread of its own that runs tasks one after another, in the order they
// were queued: the deliveries to one destination run here, beside the event
// loop. Background tasks (a backlog being worked off) run only while no
// other task waits, so that new work never queues behind them.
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
    // Runs every task still queued except the background ones, then ends
    // the thread.
    ~TaskQueue();
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    void push(std::function<void()> task);
    void pushBackground(std::function<void()> task);
    // Blocks until every task queued so far has run, background tasks
    // except.
    void drain();
    // Forgets the background tasks not yet started.
    void dropBackground();

  private:
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;
    std::deque<std::function<void()>> background_;
    bool running_ = false; // a task other than a background one is being run
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace calvetor::capture
