#pragma once

#include "platform/Doorbell.h"

namespace zonvira {

// A bell for any platform: it has no descriptor and makes no sound, so whoever waits for it
// looks by the clock.
class SilentDoorbell final : public Doorbell
{
public:
    int descriptor() const override { return -1; }
    void ring() override { }
    void clear() override { }
};

} // namespace zonvira
