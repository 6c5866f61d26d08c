#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <algorithm>
#include <utility>

class QTimer;

namespace zonvira {

// How often a view takes in the rows that arrived: once per pass of the event loop at most, and
// no sooner than interval() after the last take-in. Scrolling and painting are the costly part of
// a busy log, and on a slow machine they would otherwise take the CPU from the MIDI thread many
// times a second. The interval grows with how long painting what the last take-in brought into
// view took, which the view times and hands back here.
class TakeInThrottle : public QObject
{
    Q_OBJECT

public:
    // Milliseconds from one take-in to the next: kIntervalPerPaintTime times as long as painting
    // what the last take-in brought into view took (paintNs), within kTakeInInterval and
    // kMaxTakeInInterval. Painting the rows is a half to a quarter of what a take-in costs in all
    // (moving what is drawn, the scroll bar, handing the pixels to the window system), so
    // take-ins then keep to about 2 % of the time. Where painting takes a fraction of a
    // millisecond, the interval stays at its shortest, which with the run session's hand-over
    // puts the newest line on screen within about 100 ms of its message (StatusLogView.cpp).
    static constexpr qint64 kTakeInInterval = 75;
    static constexpr qint64 kMaxTakeInInterval = 1000;
    static constexpr qint64 kIntervalPerPaintTime = 150;
    static constexpr qint64 interval(qint64 paintNs)
    {
        return std::clamp(paintNs * kIntervalPerPaintTime / 1'000'000, kTakeInInterval,
                          kMaxTakeInInterval);
    }

    explicit TakeInThrottle(QObject *parent = nullptr);

    // Asks for a take-in: due() comes at once when the interval since the last one has passed,
    // otherwise when it has. Asking again before then changes nothing.
    void request();
    // A take-in happens now: the interval counts from here.
    void tookIn();
    // The next paint is the one that shows what this take-in brought into view: to be timed.
    void timeNextPaint() { m_timeNextPaint = true; }
    // Whether the paint beginning now is to be timed (asked once per paint).
    bool takeTimedPaint() { return std::exchange(m_timeNextPaint, false); }
    // How long that timed paint took.
    void paintTook(qint64 ns) { m_takeInPaintNs = ns; }

signals:
    // Time to take the new rows in.
    void due();

private:
    QTimer *m_timer;
    QElapsedTimer m_lastTakeIn;
    qint64 m_takeInPaintNs = 0;
    bool m_timeNextPaint = false;
};

} // namespace zonvira
