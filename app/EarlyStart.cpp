#include "app/EarlyStart.h"

#include "platform/Platform.h"
#include "platform/UserGroups.h"

#include <QDBusConnection>

namespace {
// Simulated input, the window system and global hotkeys (platform::installX11).
constexpr int kX11Services = 3;
} // namespace

EarlyStart::EarlyStart()
    : bus_([] {
          // Only the connection is made here; nothing is called on the bus.
          (void)QDBusConnection::sessionBus().isConnected();
      })
{
    platform::openX11DisplaysAhead(kX11Services);
    platform::LookUpUserGroupsAhead();
}

EarlyStart::~EarlyStart()
{
    if (bus_.joinable())
        bus_.join();
}
