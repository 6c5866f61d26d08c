// What both ways of catching the stop signals share; each platform's file catches them.

#include "StopSignals.h"

namespace zonvira {

void StopSignals::deliver(int signalNumber)
{
    m_requested = true;
    emit stopRequested(signalNumber);
}

} // namespace zonvira
