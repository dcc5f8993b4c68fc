/*
 * Turns the load and save counts into a small busy sign: SetCounts shows the widget and runs a 500
 * ms timer while either count is above zero, and hides it and stops the timer once both are zero.
 * Each tick calls Advance, which moves step_ round 1..kSteps and repaints. paintEvent draws every
 * second step as a dot on a ring and fades each dot by how far step_ has moved past it.
 */
#include "mainwindow/SaveProgress.h"

#include <QPainter>
#include <QPaintEvent>
#include <QtMath>

namespace {
constexpr int kSteps = 20;
}

SaveProgress::SaveProgress(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SaveProgress"));
    timer_.setInterval(500);
    connect(&timer_, &QTimer::timeout, this, &SaveProgress::Advance);
    hide();
}

void SaveProgress::SetCounts(int loads, int saves)
{
    const bool wasLoading = loadCount_ != 0;
    loadCount_ = loads;
    saveCount_ = saves;
    const bool loading = loadCount_ != 0;
    // Only a switch between loading and not loading restarts the sign at 1, so a save that begins
    // or ends during a load does not make it jump.
    if (loading != wasLoading) step_ = 1;
    const bool busy = loadCount_ != 0 || saveCount_ != 0;
    // QTimer::start restarts a running timer, so the isActive check keeps each count change from
    // putting off the next step.
    if (busy && !timer_.isActive()) timer_.start();
    if (!busy) timer_.stop();
    setVisible(busy);
    update();
    if (loading != wasLoading) Q_EMIT loadingChanged(loading);
}

void SaveProgress::Advance()
{
    step_ = step_ >= kSteps ? 1 : step_ + 1;
    update();
}

QSize SaveProgress::sizeHint() const
{
    // As tall as a line of the status bar's text, at any screen scale.
    const int side = fontMetrics().height();
    return {side, side};
}

void SaveProgress::paintEvent(QPaintEvent*)
{
    // A ring of dots; the bright one moves a step round each time.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(width(), height());
    const QPointF centre(width() / 2.0, height() / 2.0);
    const qreal ring = side * 0.36, dot = qMax<qreal>(1.0, side * 0.09);
    const QColor colour = palette().color(QPalette::WindowText);
    for (int i = 0; i < kSteps; i += 2) {
        // behind is how many steps step_ has moved past dot i, kept in 0..19 by the double modulo;
        // e.g. step_ 1 and i 4 give (0-4)%20 = -4, then 16, so alpha is max(0.15, 0.2) = 0.2. Each
        // dot stays fully bright for two steps.
        const int behind = ((step_ - 1 - i) % kSteps + kSteps) % kSteps;
        QColor c = colour;
        c.setAlphaF(behind < 2 ? 1.0 : qMax(0.15, 1.0 - behind / qreal(kSteps)));
        const qreal angle = 2 * M_PI * i / kSteps - M_PI / 2;
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(centre + QPointF(ring * qCos(angle), ring * qSin(angle)), dot, dot);
    }
}
