/*
 * Spaces out take-ins: request() emits due() or starts the single timer, and tookIn() restarts the
 * interval.
 */
#include "TakeInThrottle.h"

#include <QTimer>

namespace zonvira {

TakeInThrottle::TakeInThrottle(QObject *parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &TakeInThrottle::due);
}

void TakeInThrottle::request()
{
    if (m_timer->isActive())
        return;
    const qint64 wait = interval(m_takeInPaintNs);
    // The first request never waits; later, 30 ms into a 100 ms interval, the timer runs 70 ms.
    const qint64 since = m_lastTakeIn.isValid() ? m_lastTakeIn.elapsed() : wait;
    if (since >= wait)
        emit due();
    else
        m_timer->start(static_cast<int>(wait - since));
}

void TakeInThrottle::tookIn()
{
    m_lastTakeIn.start();
}

} // namespace zonvira
