#pragma once

#include <QString>

namespace zonvira {

// How the window shows things, kept between runs apart from the preferences file (whose format
// stays as it is), in the settings file (prefs/SettingsFile.h); nothing is remembered where
// there is no configuration folder.

// Whether the status list hides Clock and Active Sensing lines; false when never chosen.
bool loadHideClock();
// Remembers the choice; a file that cannot be written only means it is not remembered.
void saveHideClock(bool hide);

} // namespace zonvira
