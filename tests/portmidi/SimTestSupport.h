#pragma once

// Small helpers shared by the tests that drive the simulated PortMidi.

#include <PortMidiSim.h>

#include <portmidi.h>

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <vector>

namespace simtest {

inline std::vector<std::uint8_t> toVector(const QByteArray &bytes)
{
    std::vector<std::uint8_t> out;
    for (const char c : bytes)
        out.push_back(static_cast<std::uint8_t>(c));
    return out;
}

inline QByteArray toBytes(const std::vector<std::uint8_t> &bytes)
{
    QByteArray out;
    for (const std::uint8_t b : bytes)
        out.append(static_cast<char>(b));
    return out;
}

// A SysEx of `length` bytes in all: F0, data bytes `fill` (or a counting pattern when fill < 0),
// F7.
inline QByteArray sysex(int length, int fill = -1)
{
    QByteArray out;
    out.append(static_cast<char>(0xF0));
    for (int i = 0; i < length - 2; ++i)
        out.append(static_cast<char>(fill < 0 ? (i & 0x7F) : fill));
    out.append(static_cast<char>(0xF7));
    return out;
}

// Bytes packed 4 to a word, earliest byte in bits 0-7, the last word zero-padded.
inline QList<quint32> packWords(const QByteArray &bytes)
{
    QList<quint32> words;
    for (qsizetype i = 0; i < bytes.size(); i += 4) {
        quint32 word = 0;
        for (qsizetype j = 0; j < 4 && i + j < bytes.size(); ++j)
            word |= quint32(static_cast<std::uint8_t>(bytes[i + j])) << (8 * j);
        words.append(word);
    }
    return words;
}

inline quint32 note(int key, int velocity)
{
    return 0x90u | (quint32(key & 0x7F) << 8) | (quint32(velocity & 0x7F) << 16);
}

// Reads one event at a time until Pm_Read answers something other than 1; `last` gets that
// answer.
inline QList<quint32> readUntilNone(::PortMidiStream *stream, int &last)
{
    QList<quint32> messages;
    for (int guard = 0; guard < 100000; ++guard) {
        PmEvent event{};
        last = Pm_Read(stream, &event, 1);
        if (last != 1)
            break;
        messages.append(static_cast<quint32>(event.message));
    }
    return messages;
}

// What a reader that reads only while Pm_Poll says 1 gets.
inline QList<quint32> readWhilePollSaysData(::PortMidiStream *stream)
{
    QList<quint32> messages;
    for (int guard = 0; guard < 100000 && Pm_Poll(stream) == pmGotData; ++guard) {
        PmEvent event{};
        if (Pm_Read(stream, &event, 1) != 1)
            break;
        messages.append(static_cast<quint32>(event.message));
    }
    return messages;
}

inline PmError write(::PortMidiStream *stream, quint32 message)
{
    PmEvent event{ static_cast<PmMessage>(message), 0 };
    return Pm_Write(stream, &event, 1);
}

} // namespace simtest
