/*
 * Reads the X resource-id base and mask from the setup of Qt's own xcb connection.
 */
#include "platform/x11/X11OwnClient.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

namespace platform {

X11Client applicationClient()
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    const xcb_setup_t* setup = connection ? xcb_get_setup(connection) : nullptr;
    // Any missing link (no QGuiApplication, a non-X11 platform, no connection) yields the empty
    // client, mask 0.
    if (!setup)
        return {};
    return {setup->resource_id_base, setup->resource_id_mask};
}

} // namespace platform
