#include "app/EarlyConnections.h"

#include "platform/Platform.h"

#include <QDBusConnection>

namespace {
// Simulated input, the window system and global hotkeys (platform::installX11).
constexpr int kX11Services = 3;
} // namespace

EarlyConnections::EarlyConnections()
    : bus_([] {
          // Only the connection is made here; nothing is called on the bus.
          (void)QDBusConnection::sessionBus().isConnected();
      })
{
    platform::openX11DisplaysAhead(kX11Services);
}

EarlyConnections::~EarlyConnections()
{
    if (bus_.joinable())
        bus_.join();
}
