// What both ways of catching the stop signals share; each platform's file catches them.

#include "StopSignals.h"

#include <csignal>

namespace zonvira {

void StopSignals::deliver(int signalNumber)
{
#ifdef SIGUSR1
    if (signalNumber == SIGUSR1) {
        emit panicRequested();
        return;
    }
#endif
    m_requested = true;
    emit stopRequested(signalNumber);
}

} // namespace zonvira
