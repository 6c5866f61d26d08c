#pragma once

#include <QString>

namespace zonvira {

// What is kept between runs beside the preferences file, whose format stays as it is: an INI
// file, <GenericConfigLocation>/Zonvira/Zonvira.conf, on Linux by default
// ~/.config/Zonvira/Zonvira.conf. The window's view (ViewSettings.h), the clock choice and the
// input that switches setups live there. A file written before a key existed simply lacks it, and
// reads as if never chosen.
//
// The path, or empty when there is no configuration folder; nothing is then remembered.
QString settingsFilePath();

// The input the clock and transport are taken from, by its label in the window's list ("Keys",
// "Twin #2"); empty for every input's (also when never chosen).
QString loadClockFrom();
// Remembers the choice (empty: every input's, which leaves no key behind). A file that cannot
// be written only means it is not remembered.
void saveClockFrom(const QString &label);

// The input whose Program Changes select setups, by its label in the window's list; empty for
// none (also when never chosen).
QString loadSwitchFrom();
// Remembers it (empty: none, which leaves no key behind).
void saveSwitchFrom(const QString &label);

} // namespace zonvira
