#pragma once

#include <QString>

#include <utility>

namespace zonvira {

// What PortMidi reports of one device. The name is kept exactly as PortMidi gives it, trailing
// spaces included: its bytes read as UTF-8, any byte that is not UTF-8 kept as a code unit of its
// own (see text/LosslessUtf8.h), so equal names mean equal bytes.
class PortMidiDeviceInfo
{
public:
    PortMidiDeviceInfo(QString name, bool hasInput, bool hasOutput)
        : m_name(std::move(name))
        , m_hasInput(hasInput)
        , m_hasOutput(hasOutput)
    {
    }

    const QString &Name() const { return m_name; }
    bool HasInput() const { return m_hasInput; }
    bool HasOutput() const { return m_hasOutput; }

private:
    QString m_name;
    bool m_hasInput;
    bool m_hasOutput;
};

} // namespace zonvira
