/*
 * Turns what happens in a run into text: messages, opened and lost devices, rescans, setup
 * switches and Panic. Each function works from its arguments and keeps nothing between calls, so
 * they need no order. openLine() for a StreamOpen and rescanLines() take a whole result and pick
 * among the functions for single events, while panicLine() joins its counts into one sentence.
 * counted() and joinedAnd() supply the plurals and the lists of names.
 */
#include "EventLine.h"

#include "ShapeText.h"
#include "midi/MidiStatus.h"

#include <algorithm>
#include <cstring>

namespace zonvira {

namespace {

// "1 note", "2 notes".
QString counted(int count, const QString &one, const QString &many)
{
    return QString::number(count) + u' ' + (count == 1 ? one : many);
}

// "A", "A and B", "A, B and C".
QString joinedAnd(const QStringList &names)
{
    // An empty list ends here as an empty text; last() below needs at least one name.
    if (names.size() < 2)
        return names.join(QString());
    return names.first(names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ")
        + names.last();
}

} // namespace

// Appends the pieces one after another, so a percent sign in a device's name is plain text here.
// Message 0x00643C93 reads as Message 9, Ch 3, Data1 60, Data2 100.
QString eventLine(int streamIndex, const QString &name, std::uint32_t message)
{
    const int status = midi::statusOf(message);

    QString line;
    // The fixed words and spaces take 46 characters, which leaves 10 for the numbers. A longer
    // line still fits, as the string grows when needed.
    line.reserve(56 + name.size());
    line += u"Device: ";
    line += QString::number(streamIndex);
    line += u' ';
    line += name;
    line += u"  Message: ";
    // The shift leaves the upper half of the status byte: 0x90, a Note On, is shown as 9.
    line += QString::number(midi::kindOf(status) >> 4);
    line += u"  Ch: ";
    line += QString::number(midi::channelOf(status));
    line += u"   Data1: ";
    line += QString::number(midi::data1Of(message));
    line += u"   Data2: ";
    line += QString::number(midi::data2Of(message));
    return line;
}

QString sameAsOutputLine(const QString &name)
{
    return QStringLiteral("Not routed input ") + name
        + QStringLiteral(": it is the output as well");
}

QString loopLine(int streamIndex, const QString &name)
{
    // The name goes in last: put in first, a "%2" within it would be taken for a place to fill by
    // the next arg().
    return QStringLiteral("(input %1 %2: what the output sends comes back into it, a loop; no "
                          "longer routed)")
        .arg(streamIndex)
        .arg(name);
}

QString overflowLine(int streamIndex, const QString &name)
{
    // As in loopLine(), the number is filled in before the name, so that nothing in the name is
    // replaced.
    return QStringLiteral("(input %1 %2: more arrived than its queue holds; what did not fit was "
                          "lost)")
        .arg(streamIndex)
        .arg(name);
}

QString notSentLine(std::uint64_t count)
{
    return QStringLiteral("(%1 messages not sent: the output did not take them)").arg(count);
}

QString missedByAReaderLine(std::uint64_t count)
{
    return QStringLiteral("(%1 messages missed by a reader of the output that had no room; its "
                          "other readers got them)")
        .arg(count);
}

QString unsentSysexLine(std::uint64_t bytes)
{
    return QStringLiteral("(%1 bytes of SysEx not sent: the output did not take them; the SysEx "
                          "was ended there)")
        .arg(bytes);
}

QString openLine(bool output, const QString &name, int result)
{
    // The words "with error" stand before the result even when the open went well, where
    // PortMidi's result is 0.
    const QString direction
        = output ? QStringLiteral("Opened output ") : QStringLiteral("Opened input ");
    return direction + name + QStringLiteral(" with error ") + QString::number(result);
}

QString absentLine(bool output, const QString &name)
{
    return output
        ? QStringLiteral("Output %1 not connected: nothing is sent until it is back").arg(name)
        : QStringLiteral("Input %1 not connected: routed once it is back").arg(name);
}

QString notMadeLine(bool output, const QString &name, int error)
{
    // `error` is a negative errno value, so -13 is looked up as errno 13. strerror() may reuse its
    // buffer, and fromLocal8Bit() copies the text out at once. Both texts go into one arg() call,
    // which leaves any "%2" in the name alone.
    return (output ? QStringLiteral("Output %1 not opened: the system refused to make the port "
                                    "(%2); the run goes on without it")
                   : QStringLiteral("Input %1 not opened: the system refused to make the port "
                                    "(%2); the run goes on without it"))
        .arg(name, QString::fromLocal8Bit(std::strerror(-error)));
}

QString openLine(const StreamOpen &open)
{
    // The outcome decides how `result` is read: a negative errno for NotMade, a number printed as
    // it is for Opened and Refused, and not used for the other two.
    switch (open.outcome) {
    case StreamOpen::Outcome::NotMade:
        return notMadeLine(open.isOutput(), open.name, open.result);
    case StreamOpen::Outcome::SameAsOutput:
        return sameAsOutputLine(open.name);
    case StreamOpen::Outcome::Absent:
        return absentLine(open.isOutput(), open.name);
    case StreamOpen::Outcome::Opened:
    case StreamOpen::Outcome::Refused:
        break;
    }
    return openLine(open.isOutput(), open.name, open.result);
}

bool runMissesDevice(const std::vector<StreamOpen> &opens)
{
    // An absent device is asked for by its outcome, beside whatever failed() reports. One such
    // entry is enough, and an empty list misses nothing.
    return std::any_of(opens.cbegin(), opens.cend(), [](const StreamOpen &open) {
        return open.outcome == StreamOpen::Outcome::Absent || open.failed();
    });
}

QString inputGoneLine(const QString &name, int notes, int pedals)
{
    // Zero counts are told too: an input that held one note and no pedal gives "1 note and 0
    // pedals".
    return QStringLiteral("Input %1 disconnected: %2 and %3 it held released")
        .arg(name, counted(notes, QStringLiteral("note"), QStringLiteral("notes")),
             counted(pedals, QStringLiteral("pedal"), QStringLiteral("pedals")));
}

QString inputLetGoLine(const QString &name, int notes, int pedals)
{
    return QStringLiteral("Input %1 no longer routed: %2 and %3 it held released")
        .arg(name, counted(notes, QStringLiteral("note"), QStringLiteral("notes")),
             counted(pedals, QStringLiteral("pedal"), QStringLiteral("pedals")));
}

QString setupSwitchedLine(const QString &name)
{
    return QStringLiteral("Switched to setup %1").arg(name);
}

QString noSetupForProgramLine(int program)
{
    // "%1" stands twice in the text, and the single arg() fills both places with the program
    // number.
    return QStringLiteral("(Program Change %1 on the input that switches setups: no setup has "
                          "program %1; not routed)")
        .arg(program);
}

QString inputBackLine(const QString &name)
{
    return QStringLiteral("Input %1 reconnected").arg(name);
}

QString outputGoneLine(const QString &name)
{
    return QStringLiteral("Output %1 disconnected: nothing is sent until it is back").arg(name);
}

QString outputBackLine(const QString &name)
{
    return QStringLiteral("Output %1 reconnected").arg(name);
}

QString shapedRouteLine(const QString &label, const RouteShape &shape)
{
    // One arg() call fills both places in a single pass, so a percent sign in the label cannot
    // catch the summary.
    return QStringLiteral("Input %1 shaped: %2").arg(label, shapeSummary(shape));
}

QString rescanLine(std::int64_t gapMicroseconds)
{
    // Microseconds become milliseconds with one decimal: 12345 is shown as 12.3 ms.
    return QStringLiteral("(MIDI devices read anew; the inputs were not read for %1 ms)")
        .arg(double(gapMicroseconds) / 1000.0, 0, 'f', 1);
}

QString restartFailedLine(std::int32_t initializeResult)
{
    return QStringLiteral("PortMidi did not start again (error %1)").arg(initializeResult);
}

// Lists every loss before any return, so a device that went and came back within one rescan reads
// in that order.
QStringList rescanLines(const RescanResult &result)
{
    QStringList lines;
    for (const RescanResult::GoneInput &gone : result.inputsGone)
        lines.append(inputGoneLine(gone.name, gone.notes, gone.pedals));
    if (result.outputGone)
        lines.append(outputGoneLine(result.outputLabel));
    // Inputs that came back are given as positions, and their names are looked up in inputLabels;
    // inputs that went carry their own name and counts.
    for (const int k : result.inputsBack)
        lines.append(inputBackLine(inputStreamName(result.inputLabels, k)));
    if (result.outputBack)
        lines.append(outputBackLine(result.outputLabel));
    // The line about the gap in reading is given only when no device went or came back, so the
    // result has at least one line.
    if (lines.isEmpty())
        lines.append(rescanLine(result.gap.count()));
    return lines;
}

QString openFailedText(const std::vector<StreamOpen> &opens)
{
    QString text = QStringLiteral("a device could not be opened, so nothing is routed:");
    // Each failed open adds an indented line of its own to this one text, worded by openLine();
    // other opens are passed over.
    for (const StreamOpen &open : opens) {
        if (open.failed())
            text += QStringLiteral("\n  ") + openLine(open);
    }
    return text;
}

QString panicLine(const PanicReport &report)
{
    // With no output nothing was sent, so the counts in the report are left untold.
    if (report.outputMissing)
        return QStringLiteral("Panic: nothing sent, the output is not connected");
    // Collects only what was held: 2 notes, no pedal and a bend on 1 channel become "2 notes, bend
    // on 1 channel released".
    QStringList held;
    if (report.notes > 0)
        held.append(counted(report.notes, QStringLiteral("note"), QStringLiteral("notes")));
    if (report.pedals > 0)
        held.append(counted(report.pedals, QStringLiteral("pedal"), QStringLiteral("pedals")));
    if (report.bends > 0)
        held.append(QStringLiteral("bend on ")
                    + counted(report.bends, QStringLiteral("channel"), QStringLiteral("channels")));
    QString line = QStringLiteral("Panic: ");
    if (report.sysexEnded)
        line += QStringLiteral("an unfinished SysEx ended; ");
    // An empty list needs its own words, or the line would say "released" with nothing before it.
    line += held.isEmpty() ? QStringLiteral("no note, pedal or bend was held")
                           : held.join(QStringLiteral(", ")) + QStringLiteral(" released");
    line += QStringLiteral("; all notes and sound off on ")
        + counted(report.channels, QStringLiteral("channel"), QStringLiteral("channels"));
    // The inner text is completed first and then put into the outer "%1", so 3 dropped messages
    // read "3 messages waiting for the output dropped".
    if (report.dropped > 0)
        line += QStringLiteral("; %1 waiting for the output dropped")
                    .arg(report.dropped == 1 ? QStringLiteral("1 message")
                                             : QStringLiteral("%1 messages").arg(report.dropped));
    return line;
}

QString clockSourcesLine(const QStringList &names)
{
    // The wording expects two names or more: two give "both", three give "all 3".
    const QString hears
        = names.size() == 2 ? QStringLiteral("both") : QStringLiteral("all %1").arg(names.size());
    return QStringLiteral("(clock from %1: the output hears %2; take it from one with Clock "
                          "from, or --clock-from)")
        .arg(joinedAnd(names), hears);
}

QString lostLinesLine(std::uint64_t count)
{
    return QStringLiteral("(%1 lines not shown: the log fell behind)").arg(count);
}

} // namespace zonvira
