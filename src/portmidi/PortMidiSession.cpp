/*
 * Pairs Pm_Initialize with Pm_Terminate, which runs even after a failed start.
 */
#include "PortMidiSession.h"

#include <portmidi.h>

namespace zonvira {

PortMidiSession::PortMidiSession()
    : m_result(Pm_Initialize())
{
}

PortMidiSession::~PortMidiSession()
{
    Pm_Terminate();
}

} // namespace zonvira
