/*
 * Turns SIGTERM and SIGINT into data on a signalfd descriptor, which a QSocketNotifier watches to
 * call the stop handler.
 */
#include "stop_signals.hpp"

#include <csignal>
#include <sys/signalfd.h>
#include <unistd.h>

namespace calvetor::capture {

StopSignals::StopSignals() {
    sigset_t stopSet;
    sigemptyset(&stopSet);
    sigaddset(&stopSet, SIGTERM);
    sigaddset(&stopSet, SIGINT);
    // Blocking lets the signals wait on the descriptor instead of ending the process; if signalfd
    // fails, descriptor_ stays negative and watch does nothing.
    pthread_sigmask(SIG_BLOCK, &stopSet, nullptr);
    descriptor_ = signalfd(-1, &stopSet, SFD_CLOEXEC | SFD_NONBLOCK);
}

StopSignals::~StopSignals() {
    // The notifier goes first so it never watches a closed descriptor.
    notifier_.reset();
    if (descriptor_ >= 0) close(descriptor_);
}

void StopSignals::watch(std::function<void()> onStop) {
    if (descriptor_ < 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(descriptor_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated,
                     [this, onStop = std::move(onStop)] {
                         signalfd_siginfo signal{};
                         if (read(descriptor_, &signal, sizeof signal) > 0) onStop();
                     });
}

} // namespace calvetor::capture
