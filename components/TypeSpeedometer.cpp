/*
 * Counts typed characters in bursts. Each CountChar restarts a two-second single-shot timer; when
 * it fires, or Skip is called, EndBurst turns a burst of 50 or more characters into characters per
 * second and stores it. After the third stored measure, measuring is finished and further
 * characters are ignored until Reset.
 */
#include "components/TypeSpeedometer.h"

Speedometer::Speedometer(QObject* parent) : QObject(parent)
{
    fClock.start();
    Now = [this] { return fClock.elapsed(); };
    Timer.setInterval(2000);
    Timer.setSingleShot(true);
    connect(&Timer, &QTimer::timeout, this, [this] { EndBurst(); });
}

void Speedometer::CountChar()
{
    if (fMeasureFinished)
        return;
    if (fState == msIdle) {
        StartTime = Now();
    } else if (fState == msPause) {
        Timer.stop();
        PauseTime = 0;
    }
    fState = msTyping;
    ++Count;
    // PauseTime marks the moment just after the latest character, so the burst length stays above
    // zero even when all characters share one millisecond.
    PauseTime = Now() + 1;
    Timer.start();
    fState = msPause;
}

void Speedometer::Skip()
{
    EndBurst();
}

void Speedometer::EndBurst()
{
    Timer.stop();
    if (Count >= 50) {
        if (MeasureIndex < 3) {
            // For example, 60 characters from StartTime 0 up to a last character at 9999 ms give
            // PauseTime 10000, 10 seconds and 6 characters per second.
            const double seconds = (PauseTime - StartTime) / 1000.0;
            Measures[MeasureIndex++] = seconds > 0 ? Count / seconds : 0;
        }
        if (OnMeasureUpdated)
            OnMeasureUpdated();
    }
    Count = 0;
    PauseTime = 0;
    // Once the third slot is filled the index wraps to 0, and the finished flag makes
    // StoredMeasures report 3.
    if (MeasureIndex > 2) {
        MeasureIndex = 0;
        fMeasureFinished = true;
        if (OnMeasureFinished)
            OnMeasureFinished();
    }
    fState = msIdle;
}

void Speedometer::Reset()
{
    Timer.stop();
    StartTime = PauseTime = 0;
    MeasureIndex = 0;
    Count = 0;
    Measures[0] = Measures[1] = Measures[2] = 0;
    fState = msIdle;
    fMeasureFinished = false;
}

double Speedometer::TypingSpeed() const
{
    const int n = StoredMeasures();
    if (n == 0)
        return 0;
    double sum = 0;
    for (int i = 0; i < n; ++i)
        sum += Measures[i];
    return sum / n;
}

QString Speedometer::MeasureLog() const
{
    const int n = StoredMeasures();
    QString log;
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            log += QLatin1Char('\r');
        // Measures are stored per second and printed per minute: 6 per second prints as 360.00,
        // padded to width 8. Lines are separated by carriage returns.
        log += QStringLiteral("V%1: %2 chars per minute").arg(i + 1).arg(Measures[i] * 60, 8, 'f', 2);
    }
    log += QStringLiteral("\rAverage: %1 chars per minute").arg(TypingSpeed() * 60, 8, 'f', 2);
    return log;
}
