#pragma once

#include "PanicReport.h"
#include "RescanResult.h"
#include "RouteShape.h"
#include "StreamOpen.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace zonvira {

// The name input stream `streamIndex` of a run is shown under: the run's input name of that index
// (RoutingSettings::inputNames, which the streams follow), no name for an index outside them.
// Inline: the status log names every row it takes in by it.
inline QString inputStreamName(const QStringList &inputNames, std::int32_t streamIndex)
{
    return inputNames.value(streamIndex);
}

// "Device: 0 Keys  Message: 9  Ch: 0   Data1: 60   Data2: 100" for a message read from input
// stream `streamIndex`: status split into its kind and channel nibbles, then bytes 1 and 2.
QString eventLine(int streamIndex, const QString &name, std::uint32_t message);

// "Not routed input Midi Through Port-0: it is the output as well", in place of its open line.
QString sameAsOutputLine(const QString &name);

// "(input 0 Through: what the output sends comes back into it, a loop; no longer routed)".
QString loopLine(int streamIndex, const QString &name);

// "(input 0 Keys: more arrived than its queue holds; what did not fit was lost)".
QString overflowLine(int streamIndex, const QString &name);

// "(12 messages not sent: the output did not take them)": routed messages that never reached
// the output (it refused them, or did not read for too long); they have no event line.
QString notSentLine(std::uint64_t count);

// "(12 messages missed by a reader of the output that had no room; its other readers got
// them)": the output hands what it gets to several readers, and one did not read.
QString missedByAReaderLine(std::uint64_t count);

// "(1024 bytes of SysEx not sent: the output did not take them; the SysEx was ended there)".
QString unsentSysexLine(std::uint64_t bytes);

// "Opened output Synth with error 0" / "Opened input Keys with error -9999".
QString openLine(bool output, const QString &name, int result);
// "Input Keys not connected: routed once it is back" / "Output Synth not connected: nothing is
// sent until it is back", for a device a run names that is not there.
QString absentLine(bool output, const QString &name);
// "Output Zonvira Out not opened: the system refused to make the port (Cannot allocate memory);
// the run goes on without it", for one of Zonvira's own ports; `error` is errno negated.
QString notMadeLine(bool output, const QString &name, int error);
// The line a run shows for one stream it set out to open: its open line, or the line that says
// it was not routed.
QString openLine(const StreamOpen &open);
// What a shaped route of the run does, said once at its start: "Input Keys (2) shaped: 60–127 ·
// +12 · no clock".
QString shapedRouteLine(const QString &label, const RouteShape &shape);
// Whether a run left a device it names without a stream (absent, or refused by PortMidi), so
// that it is worth looking for the devices again. An input left out for being the output is not.
bool runMissesDevice(const std::vector<StreamOpen> &opens);

// "Input Keys disconnected: 2 notes and 1 pedal it held released".
QString inputGoneLine(const QString &name, int notes, int pedals);
// "Input Keys reconnected".
QString inputBackLine(const QString &name);
// A setup switched during a run left the input out: what it held was released.
QString inputLetGoLine(const QString &name, int notes, int pedals);
QString setupSwitchedLine(const QString &name);
// A Program Change (program 1..128) on the input that switches setups, for which there is none.
QString noSetupForProgramLine(int program);
// "Output Synth disconnected: nothing is sent until it is back".
QString outputGoneLine(const QString &name);
// "Output Synth reconnected".
QString outputBackLine(const QString &name);
// "(MIDI devices read anew; the inputs were not read for 7 ms)".
QString rescanLine(std::int64_t gapMicroseconds);
// "PortMidi did not start again (error -10000)": a rescan's restart of PortMidi failed.
QString restartFailedLine(std::int32_t initializeResult);
// What a rescan during a run did, one line each: the inputs gone (what they held released), the
// output gone, the inputs back, the output back; when none of that, the rescan line, since the
// inputs were deaf for a moment all the same.
QStringList rescanLines(const RescanResult &result);
// "a device could not be opened, so nothing is routed:" and the open line of each that failed.
QString openFailedText(const std::vector<StreamOpen> &opens);

// "Panic: 2 notes, 1 pedal, bend on 1 channel released; all notes and sound off on 16
// channels", with an unfinished SysEx ended and the messages dropped said where there were any,
// or "Panic: nothing sent, the output is not connected".
QString panicLine(const PanicReport &report);

// "(clock from VirMIDI 0-0 and VirMIDI 0-1: the output hears both; take it from one with Clock
// from, or --clock-from)": inputs of a run, named, that each send clock.
QString clockSourcesLine(const QStringList &names);

// "(12 lines not shown: the log fell behind)": `count` event lines lost on their way to be shown.
QString lostLinesLine(std::uint64_t count);

} // namespace zonvira
