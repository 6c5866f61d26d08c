/*
 * Starts PortMidi on construction and ends it on destruction; a restart does both in turn, and
 * result() then gives the newer initialisation's answer.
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

PortMidiSession::Restart PortMidiSession::restart()
{
    Restart restart;
    restart.terminateResult = Pm_Terminate();
    restart.initializeResult = Pm_Initialize();
    m_result = restart.initializeResult;
    return restart;
}

} // namespace zonvira
