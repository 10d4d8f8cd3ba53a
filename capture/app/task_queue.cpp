/*
 * Runs queued tasks on one worker thread that the constructor starts and the destructor joins.
 * push and pushBackground add a task under the mutex and wake run, which always takes a foreground
 * task first. drain waits on the same condition variable until the foreground lane is empty and
 * idle.
 */
#include "task_queue.hpp"

namespace calvetor::capture {

// thread_ is declared last, so the mutex, queues and flags exist before run starts.
TaskQueue::TaskQueue() : thread_([this] { run(); }) {}

TaskQueue::~TaskQueue() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        background_.clear();
    }
    changed_.notify_all();
    thread_.join();
}

void TaskQueue::push(std::function<void()> task) {
    {
        const std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    changed_.notify_all();
}

void TaskQueue::pushBackground(std::function<void()> task) {
    {
        const std::lock_guard lock(mutex_);
        background_.push_back(std::move(task));
    }
    changed_.notify_all();
}

void TaskQueue::dropBackground() {
    const std::lock_guard lock(mutex_);
    background_.clear();
}

void TaskQueue::drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return tasks_.empty() && !running_; });
}

void TaskQueue::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock,
                      [this] { return stopping_ || !tasks_.empty() || !background_.empty(); });
        // Returns only once stopping_ is set; any queued foreground tasks still run first.
        if (tasks_.empty() && background_.empty()) return; // stopping, with nothing left to do
        const bool foreground = !tasks_.empty();
        auto& lane = foreground ? tasks_ : background_;
        std::function<void()> task = std::move(lane.front());
        lane.pop_front();
        // Stays false for background tasks, so drain never waits on one.
        running_ = foreground;
        lock.unlock();
        // A task reports its own failures; one that escapes must not take
        // the program down with it.
        try {
            task();
        } catch (...) {
        }
        lock.lock();
        running_ = false;
        changed_.notify_all();
    }
}

} // namespace calvetor::capture
