#pragma once
// Measures how fast the user types: typing is cut into bursts at pauses of
// two seconds; up to three bursts of at least 50 characters are kept as
// characters per second, and their mean is the typing speed.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

class Speedometer : public QObject {
    Q_OBJECT
public:
    enum MeasureState { msIdle, msTyping, msPause };
    explicit Speedometer(QObject* parent = nullptr);

    void CountChar();
    // Ends the current burst now, as if the pause had passed.
    void Skip();
    void Reset();

    bool MeasureFinished() const { return fMeasureFinished; }
    // Characters per second; 0 while nothing is measured.
    double TypingSpeed() const;
    QString MeasureLog() const;
    MeasureState State() const { return fState; }
    int StoredMeasures() const { return fMeasureFinished ? 3 : MeasureIndex; }

    std::function<void()> OnMeasureFinished;
    std::function<void()> OnMeasureUpdated;
    // Milliseconds since an arbitrary start; tests replace it.
    std::function<qint64()> Now;

private:
    void EndBurst();
    MeasureState fState = msIdle;
    bool fMeasureFinished = false;
    int Count = 0;
    qint64 StartTime = 0;
    qint64 PauseTime = 0;
    int MeasureIndex = 0;
    QTimer Timer;
    double Measures[3] = {0, 0, 0};
    QElapsedTimer fClock;
};
