#pragma once
// Plays the user in the next modal dialog: f runs on it once it shows.
#include "tests/support/Wait.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace testsupport {

inline void onNextModal(std::function<void(QDialog*)> f)
{
    QTimer::singleShot(0, [f] {
        waitFor([] { return QApplication::activeModalWidget() != nullptr; });
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        f(d);
    });
}

} // namespace testsupport
