#pragma once

#include "engine/Pump.h"
#include "engine/PumpDriver.h"

#include <memory>

// Drives a run's pump in a test's own hands, on the test's thread: nothing moves until the test
// calls pass(), and keys handed in leave at once, as the MIDI thread would send them. Give
// driver() to the engine, session or face under test; it drives the pump of each run in turn.
class PumpStepper
{
public:
    PumpStepper() = default;
    PumpStepper(const PumpStepper &) = delete;
    PumpStepper &operator=(const PumpStepper &) = delete;

    zonvira::PumpDriver::Factory driver()
    {
        return [this](zonvira::Pump &pump) { return std::make_unique<Driver>(*this, pump); };
    }

    // One pass of the running pump, counting one tick (of the SysEx hold, and between panics);
    // nothing without a run.
    void pass()
    {
        if (m_pump) {
            m_pump->tick();
            m_pump->pass();
        }
    }

private:
    class Driver : public zonvira::PumpDriver
    {
    public:
        Driver(PumpStepper &stepper, zonvira::Pump &pump)
            : m_stepper(stepper)
            , m_pump(pump)
        {
            m_stepper.m_pump = &pump;
        }
        ~Driver() override { m_stepper.m_pump = nullptr; }
        Driver(const Driver &) = delete;
        Driver &operator=(const Driver &) = delete;

        void wake() override { m_pump.sendKeyEvents(); }

    private:
        PumpStepper &m_stepper;
        zonvira::Pump &m_pump;
    };

    zonvira::Pump *m_pump = nullptr;
};
