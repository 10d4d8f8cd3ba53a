/*
 * Uses one local socket name per user id. The listening side treats each connection as a call and
 * closes it at once; no data is exchanged.
 */
#include "instance_beacon.hpp"

#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace calvetor::capture {
namespace {

constexpr int kCallTimeoutMilliseconds = 1000;

QString beaconName() {
    return QString("CalvetorCapture-%1").arg(getuid());
}

} // namespace

InstanceBeacon::InstanceBeacon(std::function<void()> onCall, QObject* parent)
    : QObject(parent), server_(new QLocalServer(this)) {
    // A socket left by an instance that crashed; the lock says none runs.
    QLocalServer::removeServer(beaconName());
    // UserAccessOption limits the socket to the same user.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->listen(beaconName());
    connect(server_, &QLocalServer::newConnection, this, [this, onCall = std::move(onCall)] {
        // Several calls may be pending at one signal; each is drained and runs onCall once.
        while (QLocalSocket* caller = server_->nextPendingConnection()) {
            caller->disconnectFromServer();
            caller->deleteLater();
            onCall();
        }
    });
}

bool InstanceBeacon::call() {
    QLocalSocket socket;
    socket.connectToServer(beaconName());
    return socket.waitForConnected(kCallTimeoutMilliseconds);
}

} // namespace calvetor::capture
