#include "app/EarlyStart.h"

#include <QDBusConnection>

EarlyStart::EarlyStart()
    : bus_([] {
          // Only the connection is made here; nothing is called on the bus.
          (void)QDBusConnection::sessionBus().isConnected();
      })
{
}

EarlyStart::~EarlyStart()
{
    if (bus_.joinable())
        bus_.join();
}
