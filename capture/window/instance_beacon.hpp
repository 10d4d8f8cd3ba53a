// How a second start reaches the running window: the first instance listens
// on a local socket named for the user, a second one connects to it before
// it ends, and the first brings its window forward.
#pragma once

#include <QObject>

#include <functional>

class QLocalServer;

namespace calvetor::capture {

class InstanceBeacon final : public QObject {
  public:
    // Listens for later starts; `onCall` runs for each. Only the process
    // that holds the single-instance lock may listen.
    explicit InstanceBeacon(std::function<void()> onCall, QObject* parent = nullptr);

    // Tells the running instance that another start was attempted; false
    // when it could not be reached.
    static bool call();

  private:
    QLocalServer* server_;
};

} // namespace calvetor::capture
