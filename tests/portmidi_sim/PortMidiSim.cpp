#include "PortMidiSim.h"

#include "portmidi/PortMidiSequencer.h"

#include <portmidi.h>
#include <porttime.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace {

constexpr int kDefaultFifoCells = 200;
constexpr int kBytesPerCell = 20;
constexpr std::size_t kAlsaChunkBytes = 256;
constexpr std::size_t kSysexFlushBytes = 1024;
constexpr std::size_t kDefaultQueueEvents = 256;
// What one sequencer event takes in alsa-lib's read buffer besides a SysEx's bytes, and the size
// of that buffer on a handle as alsa-lib opens it (500 events).
constexpr std::size_t kSeqEventBytes = 28;
// alsa-lib's output buffer on PortMidi's handle.
constexpr std::size_t kOutputBufferBytes = 16384;
constexpr std::size_t kDefaultReadBufferBytes = 500 * kSeqEventBytes;
constexpr std::uintptr_t kFirstHandle = 0x7e5a0000u;
constexpr std::uintptr_t kHandleStep = 16;

// Bytes a message with this status takes: 1-3, 0 for the undefined statuses that send nothing,
// -1 for what is not a short message (data, F0, F7).
int shortLength(std::uint8_t status)
{
    if (status < 0x80)
        return -1;
    switch (status & 0xF0) {
    case 0x80:
    case 0x90:
    case 0xA0:
    case 0xB0:
    case 0xE0:
        return 3;
    case 0xC0:
    case 0xD0:
        return 2;
    default:
        break;
    }
    switch (status) {
    case 0xF0:
    case 0xF7:
        return -1;
    case 0xF2:
        return 3;
    case 0xF1:
    case 0xF3:
        return 2;
    case 0xF4:
    case 0xF5:
    case 0xF9:
    case 0xFD:
        return 0;
    default: // F6, F8-FF
        return 1;
    }
}

std::uint8_t byteOf(std::uint32_t word, int index)
{
    return static_cast<std::uint8_t>((word >> (8 * index)) & 0xFFu);
}

struct Device
{
    std::string name;
    bool input = false;
    bool output = false;
    bool vanished = false;
    bool hasFailNext = false;
    int failNextCode = 0;
    std::uintptr_t openHandle = 0;

    // Raw MIDI encoder of an input port.
    bool encInSysex = false;
    std::vector<std::uint8_t> chunk;
    std::vector<std::uint8_t> pendingMessage;
    int expectedLength = 0;
    std::uint8_t runningStatus = 0;

    // What happened on an output port.
    std::vector<pmsim::Write> writes;
    std::vector<std::uint8_t> received;
    int writeCalls = 0;
    bool stalled = false; // the receiver does not read: drains towards it fail
    // Further readers behind the port, which hands what it gets to each (Midi Through).
    struct Reader
    {
        std::vector<std::uint8_t> received;
        bool stalled = false;
    };
    std::vector<Reader> moreReaders;
    int loopsTo = -1; // an input port that hears what this output port gets
    // The receiver's input pool in the sequencer (setReceiverPool): 0 takes everything at once.
    int poolCells = 0;
    int poolUsed = 0;
    bool poolOverflowed = false;
    int poolOverflows = 0;
    std::vector<std::uint8_t> unread; // delivered into the pool, not read yet

    // Messages that arrive on other input ports during a later Pm_Read of this port's stream.
    struct ArrivalDuringRead
    {
        int readsToGo;
        int fromDevice;
        std::uint32_t message;
    };
    std::vector<ArrivalDuringRead> arrivalsDuringRead;
};

struct TableEntry
{
    int port = -1; // the position in State::devices: the ids are positions among ports present
    std::string name;
    PmDeviceInfo info{};
};

enum class SeqKind { Short, Realtime, SysexChunk };

struct SeqEvent
{
    int device;
    SeqKind kind;
    std::vector<std::uint8_t> bytes;
    PmTimestamp time;
};

struct Stream
{
    int device = -1; // the port, a position in State::devices
    int tableId = -1; // the PortMidi id it was opened with
    bool input = false;
    bool orphaned = false; // left open across Pm_Terminate
    // Its port vanished while it was open: it stays dead, even when the port is back.
    bool dead = false;

    std::size_t capacity = kDefaultQueueEvents;
    std::deque<PmEvent> queue;
    bool overflow = false;
    bool inSysex = false;
    std::uint32_t word = 0;
    int wordBytes = 0;

    bool outSysex = false;
    std::vector<std::uint8_t> pendingSysex;
    bool hostError = false; // 217's sticky desc->error: set by a failed drain, cleared by one
};

// What waits in the process's one ALSA output buffer, shared by every output stream.
struct OutItem
{
    int device;
    std::vector<std::uint8_t> bytes;
};

struct State
{
    std::vector<Device> devices;
    bool initialised = false;
    std::vector<std::unique_ptr<TableEntry>> table;
    std::map<std::uintptr_t, Stream> streams;
    std::deque<SeqEvent> fifo;
    std::deque<OutItem> outBuffer;
    int fifoCells = 0;
    int fifoCapacity = kDefaultFifoCells;
    bool fifoOverflowed = false;
    int fifoLosses = 0;
    std::size_t readBufferBytes = kDefaultReadBufferBytes;
    bool terminatedWithOpen = false;
    bool abortOnMisuse = true;
    int misuses = 0;
    PmTimestamp now = 0;
    std::string hostError;
    bool ptStarted = false;
    // A pass asks the sequencer once (portmidi_sequencer::beginPass), as the program's own
    // snd_seq_event_input_pending and snd_seq_drain_output make the real PortMidi do.
    bool inPass = false;
    bool mayAsk = true;
    bool askedAgain = false;
    bool movedLate = false;
};

// One lock over the whole simulation: the program's MIDI thread and the test's own thread call
// it at the same time, as the kernel and the program do with the real library.
std::unique_lock<std::recursive_mutex> locked()
{
    static std::recursive_mutex mutex;
    return std::unique_lock<std::recursive_mutex>(mutex);
}

State &st()
{
    static State state;
    return state;
}

// Never reset, so that no handle is ever issued twice.
std::uintptr_t g_nextHandle = kFirstHandle;

bool wasIssued(std::uintptr_t handle)
{
    return handle >= kFirstHandle && handle < g_nextHandle
        && (handle - kFirstHandle) % kHandleStep == 0;
}

void misuse(const char *function, const char *what)
{
    State &s = st();
    ++s.misuses;
    if (s.abortOnMisuse) {
        std::fprintf(stderr, "pmsim: %s called with %s\n", function, what);
        std::fflush(stderr);
        std::abort();
    }
}

Device *deviceAt(int id)
{
    State &s = st();
    if (id < 0 || static_cast<std::size_t>(id) >= s.devices.size())
        return nullptr;
    return &s.devices[static_cast<std::size_t>(id)];
}

Device &checkedDevice(int id, const char *function)
{
    Device *device = deviceAt(id);
    if (!device) {
        std::fprintf(stderr, "pmsim: %s: no device %d was added\n", function, id);
        std::fflush(stderr);
        std::abort();
    }
    return *device;
}

// The stream behind a handle, or nullptr with `error` set.
Stream *lookup(::PortMidiStream *handle, const char *function, PmError &error)
{
    error = pmBadPtr;
    if (!handle)
        return nullptr;
    const auto key = reinterpret_cast<std::uintptr_t>(handle);
    State &s = st();
    const auto it = s.streams.find(key);
    if (it == s.streams.end()) {
        misuse(function, wasIssued(key) ? "a closed stream" : "a pointer that is no stream");
        return nullptr;
    }
    if (it->second.orphaned) {
        misuse(function, "a stream left open across Pm_Terminate");
        return nullptr;
    }
    error = pmNoError;
    return &it->second;
}

void setHostError(const Device &device)
{
    st().hostError = "ALSA: " + device.name + ": No such device or address";
}

// ---- input ----------------------------------------------------------------------------------

int cellsOf(SeqKind kind, std::size_t bytes)
{
    return kind == SeqKind::SysexChunk
        ? std::max(1, static_cast<int>((bytes + kBytesPerCell - 1) / kBytesPerCell))
        : 1;
}

void arrive(int deviceId, SeqKind kind, std::vector<std::uint8_t> bytes)
{
    State &s = st();
    const int cells = cellsOf(kind, bytes.size());
    if (s.fifoOverflowed || s.fifoCells + cells > s.fifoCapacity) {
        // The kernel drops it, and the whole FIFO is cleared at the next read.
        s.fifoOverflowed = true;
        return;
    }
    s.fifo.push_back(SeqEvent{ deviceId, kind, std::move(bytes), s.now });
    s.fifoCells += cells;
}

void emitChunk(int deviceId, Device &device)
{
    if (device.chunk.empty())
        return;
    arrive(deviceId, SeqKind::SysexChunk, std::move(device.chunk));
    device.chunk.clear();
}

void encodeByte(int deviceId, Device &device, std::uint8_t byte)
{
    if (byte >= 0xF8) {
        if (byte != 0xF9 && byte != 0xFD)
            arrive(deviceId, SeqKind::Realtime, { byte });
        return;
    }
    if (byte == 0xF0) {
        emitChunk(deviceId, device);
        device.encInSysex = true;
        device.chunk = { byte };
        device.pendingMessage.clear();
        device.runningStatus = 0;
        return;
    }
    if (byte == 0xF7) {
        if (device.encInSysex) {
            device.chunk.push_back(byte);
            emitChunk(deviceId, device);
            device.encInSysex = false;
        }
        return;
    }
    if (byte >= 0x80) {
        if (device.encInSysex) {
            emitChunk(deviceId, device);
            device.encInSysex = false;
        }
        const int length = shortLength(byte);
        device.pendingMessage.clear();
        device.runningStatus = byte < 0xF0 ? byte : 0;
        if (length <= 0)
            return;
        if (length == 1) {
            arrive(deviceId, SeqKind::Short, { byte });
            return;
        }
        device.pendingMessage = { byte };
        device.expectedLength = length;
        return;
    }
    if (device.encInSysex) {
        device.chunk.push_back(byte);
        if (device.chunk.size() >= kAlsaChunkBytes)
            emitChunk(deviceId, device);
        return;
    }
    if (device.pendingMessage.empty()) {
        if (!device.runningStatus)
            return;
        device.pendingMessage = { device.runningStatus };
        device.expectedLength = shortLength(device.runningStatus);
    }
    device.pendingMessage.push_back(byte);
    if (static_cast<int>(device.pendingMessage.size()) == device.expectedLength) {
        arrive(deviceId, SeqKind::Short, std::move(device.pendingMessage));
        device.pendingMessage.clear();
    }
}

void enqueue(Stream &stream, std::uint32_t message, PmTimestamp time)
{
    // A full queue (or one whose overflow is still pending) takes nothing, and 217 gives up on
    // a SysEx coming in: the rest of it is dropped up to the next 0xF0.
    if (stream.overflow || stream.queue.size() >= stream.capacity) {
        stream.overflow = true;
        stream.inSysex = false;
        return;
    }
    stream.queue.push_back(PmEvent{ static_cast<PmMessage>(message), time });
}

void flushWord(Stream &stream, PmTimestamp time)
{
    if (stream.wordBytes > 0)
        enqueue(stream, stream.word, time);
    stream.word = 0;
    stream.wordBytes = 0;
}

void packByte(Stream &stream, std::uint8_t byte, PmTimestamp time)
{
    stream.word |= static_cast<std::uint32_t>(byte) << (8 * stream.wordBytes);
    if (++stream.wordBytes == 4)
        flushWord(stream, time);
}

void deliver(const SeqEvent &event)
{
    State &s = st();
    Device *device = deviceAt(event.device);
    if (!device || !device->openHandle)
        return;
    // A dead stream still gets what reached the kernel before its port went.
    Stream &stream = s.streams.at(device->openHandle);
    switch (event.kind) {
    case SeqKind::Short: {
        if (stream.inSysex) {
            // 217's input parser drops a message that comes in the middle of a SysEx (after a
            // chunk without 0xF7), and gives up on that SysEx.
            stream.word = 0;
            stream.wordBytes = 0;
            stream.inSysex = false;
            break;
        }
        std::uint32_t message = 0;
        for (std::size_t i = 0; i < event.bytes.size(); ++i)
            message |= static_cast<std::uint32_t>(event.bytes[i]) << (8 * i);
        enqueue(stream, message, event.time);
        break;
    }
    case SeqKind::Realtime: {
        const std::uint8_t byte = event.bytes.front();
        if (byte == 0xFE) // the default filter
            break;
        if (stream.inSysex)
            packByte(stream, byte, event.time); // between two chunks: taken as SysEx data
        else
            enqueue(stream, byte, event.time);
        break;
    }
    case SeqKind::SysexChunk:
        for (const std::uint8_t byte : event.bytes) {
            if (byte == 0xF0) {
                flushWord(stream, event.time);
                stream.inSysex = true;
            } else if (!stream.inSysex) {
                continue;
            }
            packByte(stream, byte, event.time);
            if (byte == 0xF7) {
                flushWord(stream, event.time);
                stream.inSysex = false;
            }
        }
        break;
    }
}

void drain()
{
    State &s = st();
    if (s.inPass) {
        if (!s.mayAsk)
            return;
        // The ask goes on until the sequencer has nothing more, and then the pass asks no more.
        s.mayAsk = false;
        if (s.askedAgain && !s.fifo.empty() && !s.fifoOverflowed)
            s.movedLate = true;
    }
    if (s.fifoOverflowed) {
        s.fifo.clear();
        s.fifoCells = 0;
        s.fifoOverflowed = false;
        ++s.fifoLosses;
        return;
    }
    while (!s.fifo.empty()) {
        // An event larger than the read buffer can never be read: the kernel answers EAGAIN,
        // leaves it at the head of the FIFO, and nothing behind it, on any input, moves.
        const std::size_t size = kSeqEventBytes
            + (s.fifo.front().kind == SeqKind::SysexChunk ? s.fifo.front().bytes.size() : 0);
        if (size > s.readBufferBytes)
            return;
        const SeqEvent event = std::move(s.fifo.front());
        s.fifo.pop_front();
        s.fifoCells -= cellsOf(event.kind, event.bytes.size());
        deliver(event);
    }
    s.fifoCells = 0;
}

// ---- output ---------------------------------------------------------------------------------

// Output bytes go into the shared output buffer and reach their receivers only when it is
// drained. A drain stops at the first message whose receiver is stalled or whose port has
// vanished: that message and everything behind it, whatever its port, stay in the buffer, and
// the drain fails. A message stuck for a vanished port leaves at the first drain after the port
// is back: late.
void bufferOutput(int device, std::vector<std::uint8_t> bytes)
{
    if (!bytes.empty())
        st().outBuffer.push_back(OutItem{ device, std::move(bytes) });
}

// The cells a message takes in a receiver's pool: one for a short message, one and one per
// event size of data for a piece of SysEx.
int outputCellsOf(const std::vector<std::uint8_t> &bytes)
{
    const bool shortMessage = bytes.front() >= 0x80 && bytes.front() != 0xF0;
    return shortMessage
        ? 1
        : 1 + static_cast<int>((bytes.size() + kSeqEventBytes - 1) / kSeqEventBytes);
}

std::size_t outputBufferBytes()
{
    std::size_t bytes = 0;
    for (const OutItem &item : st().outBuffer)
        bytes += kSeqEventBytes + (outputCellsOf(item.bytes) > 1 ? item.bytes.size() : 0);
    return bytes;
}

bool drainOutput()
{
    State &s = st();
    if (s.inPass && !s.mayAsk && !s.outBuffer.empty()) {
        s.mayAsk = true;
        s.askedAgain = true;
    }
    while (!s.outBuffer.empty()) {
        Device &device = s.devices[static_cast<std::size_t>(s.outBuffer.front().device)];
        const bool aReaderStalled
            = std::any_of(device.moreReaders.cbegin(), device.moreReaders.cend(),
                          [](const Device::Reader &r) { return r.stalled; });
        if (device.vanished || (device.stalled && device.moreReaders.empty()))
            return false;
        if (device.stalled || aReaderStalled) {
            // A port with several readers hands the message to each that has room and answers
            // the sender the error of the one that has none: the message stays at the head of
            // the buffer, and the next drain hands it to the others again.
            const std::vector<std::uint8_t> &bytes = s.outBuffer.front().bytes;
            if (!device.stalled)
                device.received.insert(device.received.end(), bytes.begin(), bytes.end());
            for (Device::Reader &reader : device.moreReaders) {
                if (!reader.stalled)
                    reader.received.insert(reader.received.end(), bytes.begin(), bytes.end());
            }
            return false;
        }
        if (device.poolCells > 0) {
            // The kernel refuses a message its receiver's pool has no room for, and throws away
            // what the receiver had not read yet: it learns so at its next read.
            const int cells = outputCellsOf(s.outBuffer.front().bytes);
            if (device.poolUsed + cells > device.poolCells) {
                device.poolOverflowed = true;
                return false;
            }
            device.poolUsed += cells;
        }
        const std::vector<std::uint8_t> bytes = std::move(s.outBuffer.front().bytes);
        s.outBuffer.pop_front();
        std::vector<std::uint8_t> &into = device.poolCells > 0 ? device.unread : device.received;
        into.insert(into.end(), bytes.begin(), bytes.end());
        for (Device::Reader &reader : device.moreReaders)
            reader.received.insert(reader.received.end(), bytes.begin(), bytes.end());
        if (device.loopsTo >= 0) {
            Device &input = s.devices[static_cast<std::size_t>(device.loopsTo)];
            if (input.openHandle && !input.vanished) {
                for (const std::uint8_t byte : bytes)
                    encodeByte(device.loopsTo, input, byte);
            }
        }
    }
    return true;
}

// The SysEx bytes gathered so far go into the output buffer as one sequencer event. When it has
// no room, alsa-lib drains it first; if that fails, the event is thrown away and PortMidi keeps
// the error (217's desc->error). Answers false then.
bool flushSysex(Stream &stream)
{
    const std::size_t size = kSeqEventBytes + stream.pendingSysex.size();
    bool kept = true;
    if (outputBufferBytes() + size > kOutputBufferBytes && !drainOutput())
        kept = false;
    else
        bufferOutput(stream.device, std::move(stream.pendingSysex));
    stream.pendingSysex.clear();
    if (!kept)
        stream.hostError = true;
    return kept;
}

// A word of SysEx, byte by byte, up to 0xF7. A realtime byte leaves at once. Answers
// pmHostError when a piece of the SysEx was thrown away.
PmError sysexBytes(Stream &stream, std::uint32_t word)
{
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t byte = byteOf(word, i);
        if (byte >= 0xF8) {
            // ALSA's encoder makes no event of the undefined F9 and FD.
            if (shortLength(byte) > 0) {
                bufferOutput(stream.device, { byte });
                drainOutput();
            }
            continue;
        }
        stream.pendingSysex.push_back(byte);
        if (byte == 0xF7) {
            // The rest of the SysEx is handed over here; Pm_Write drains it afterwards.
            stream.outSysex = false;
            return flushSysex(stream) ? pmNoError : pmHostError;
        }
        if (stream.pendingSysex.size() >= kSysexFlushBytes && !flushSysex(stream))
            return pmHostError;
    }
    return pmNoError;
}

PmError writeOne(Stream &stream, Device &device, const PmEvent &event)
{
    const auto word = static_cast<std::uint32_t>(event.message);
    const std::uint8_t status = byteOf(word, 0);
    if (device.vanished || stream.dead) {
        // The first short message to a port that has gone is handed to the sequencer anyway
        // and sticks at the head of the shared buffer; every write answers pmHostError. A
        // stream whose port came back stays dead.
        const int length = shortLength(status);
        if (device.vanished && !stream.hostError && !stream.outSysex && length > 0) {
            std::vector<std::uint8_t> bytes;
            for (int i = 0; i < length; ++i)
                bytes.push_back(byteOf(word, i));
            bufferOutput(stream.device, std::move(bytes));
        }
        stream.hostError = true;
        setHostError(device);
        return pmHostError;
    }
    if (stream.outSysex) {
        if (status >= 0xF8) {
            // 217 sends the realtime message (nothing for F9 and FD, whose length is 0),
            // then also feeds the whole word to the SysEx: the receiver sees it twice and the
            // SysEx gains the three bytes above it.
            if (shortLength(status) > 0)
                bufferOutput(stream.device, { status });
            drainOutput();
            return sysexBytes(stream, word);
        }
        if (status >= 0x80 && status != 0xF7) {
            stream.outSysex = false;
            stream.pendingSysex.clear();
            return pmBadData;
        }
        return sysexBytes(stream, word);
    }
    if (status == 0xF0) {
        stream.outSysex = true;
        return sysexBytes(stream, word);
    }
    const int length = shortLength(status);
    if (length < 0)
        return pmBadData;
    if (stream.hostError) {
        // The sticky error: the short write gives up after the first byte, which the encoder
        // has already turned into an event when the message is one byte long.
        if (length == 1)
            bufferOutput(stream.device, { status });
        setHostError(device);
        return pmHostError;
    }
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < length; ++i)
        bytes.push_back(byteOf(word, i));
    bufferOutput(stream.device, std::move(bytes));
    return pmNoError;
}

bool anyInputOpen()
{
    for (const auto &entry : st().streams) {
        if (entry.second.input && !entry.second.orphaned)
            return true;
    }
    return false;
}

PmError openStream(::PortMidiStream **handle, PmDeviceID id, bool input, std::int32_t bufferSize)
{
    if (!handle)
        return pmBadPtr;
    *handle = nullptr;
    State &s = st();
    if (!s.initialised || id < 0 || static_cast<std::size_t>(id) >= s.table.size())
        return pmInvalidDeviceId;
    TableEntry &entry = *s.table[static_cast<std::size_t>(id)];
    PmDeviceInfo &info = entry.info;
    if (!(input ? info.input : info.output))
        return pmInvalidDeviceId;
    if (info.opened)
        return pmInvalidDeviceId;
    const int port = entry.port;
    Device &device = s.devices[static_cast<std::size_t>(port)];
    if (device.hasFailNext) {
        device.hasFailNext = false;
        if (device.failNextCode == pmHostError)
            setHostError(device);
        return static_cast<PmError>(device.failNextCode);
    }
    if (device.vanished) {
        setHostError(device);
        return pmHostError;
    }
    const bool firstInput = input && !anyInputOpen();
    Stream stream;
    stream.device = port;
    stream.tableId = id;
    stream.input = input;
    stream.capacity = bufferSize <= 0 ? kDefaultQueueEvents : static_cast<std::size_t>(bufferSize);
    const std::uintptr_t key = g_nextHandle;
    g_nextHandle += kHandleStep;
    s.streams.emplace(key, std::move(stream));
    info.opened = 1;
    device.openHandle = key;
    if (input) {
        device.encInSysex = false;
        device.chunk.clear();
        device.pendingMessage.clear();
        device.runningStatus = 0;
    }
    // The first input's subscription drains the shared output buffer.
    if (firstInput)
        drainOutput();
    *handle = reinterpret_cast<::PortMidiStream *>(key);
    return pmNoError;
}

void initialise()
{
    State &s = st();
    if (s.initialised)
        return;
    s.table.clear();
    for (std::size_t port = 0; port < s.devices.size(); ++port) {
        const Device &device = s.devices[port];
        if (device.vanished)
            continue;
        auto entry = std::make_unique<TableEntry>();
        entry->port = static_cast<int>(port);
        entry->name = device.name;
        entry->info.structVersion = 0x5eed;
        entry->info.interf = "ALSA";
        entry->info.name = entry->name.c_str();
        entry->info.input = device.input ? 1 : 0;
        entry->info.output = device.output ? 1 : 0;
        entry->info.opened = 0;
        s.table.push_back(std::move(entry));
    }
    s.initialised = true;
}

} // namespace

// ---- PortMidi's C functions -----------------------------------------------------------------

extern "C" {

PmError Pm_Initialize(void)
{
    const auto lock = locked();
    initialise();
    return pmNoError;
}

PmError Pm_Terminate(void)
{
    const auto lock = locked();
    State &s = st();
    if (!s.initialised)
        return pmNoError;
    for (auto &entry : s.streams) {
        if (!entry.second.orphaned) {
            entry.second.orphaned = true;
            s.terminatedWithOpen = true;
        }
    }
    for (Device &device : s.devices) {
        device.openHandle = 0;
        device.encInSysex = false;
        device.chunk.clear();
        device.pendingMessage.clear();
    }
    s.table.clear();
    s.fifo.clear();
    s.fifoCells = 0;
    s.readBufferBytes = kDefaultReadBufferBytes; // the next initialisation opens a new handle
    // With no input open, whatever is stuck in the output buffer is thrown away.
    s.outBuffer.clear();
    s.fifoOverflowed = false;
    s.initialised = false;
    return pmNoError;
}

int Pm_HasHostError(::PortMidiStream *stream)
{
    const auto lock = locked();
    if (!stream)
        return 0;
    PmError error;
    if (!lookup(stream, "Pm_HasHostError", error))
        return 0;
    return st().hostError.empty() ? 0 : 1;
}

const char *Pm_GetErrorText(PmError errnum)
{
    const auto lock = locked();
    switch (errnum) {
    case pmNoError:
        return "PortMidi: `Success'";
    case pmHostError:
        return "PortMidi: `Host error'";
    case pmInvalidDeviceId:
        return "PortMidi: `Invalid device ID'";
    case pmInsufficientMemory:
        return "PortMidi: `Insufficient memory'";
    case pmBufferTooSmall:
        return "PortMidi: `Buffer too small'";
    case pmBufferOverflow:
        return "PortMidi: `Buffer overflow'";
    case pmBadPtr:
        return "PortMidi: `Bad pointer'";
    case pmBadData:
        return "PortMidi: `Invalid MIDI message Data'";
    case pmInternalError:
        return "PortMidi: `Internal PortMidi Error'";
    case pmBufferMaxSize:
        return "PortMidi: `Buffer cannot be made larger'";
    default:
        return "PortMidi: `Illegal error number'";
    }
}

void Pm_GetHostErrorText(char *msg, unsigned int len)
{
    const auto lock = locked();
    if (!msg || len == 0)
        return;
    std::string &text = st().hostError;
    const std::size_t n = std::min<std::size_t>(text.size(), len - 1);
    std::memcpy(msg, text.data(), n);
    msg[n] = '\0';
    text.clear();
}

int Pm_CountDevices(void)
{
    const auto lock = locked();
    initialise();
    return static_cast<int>(st().table.size());
}

const PmDeviceInfo *Pm_GetDeviceInfo(PmDeviceID id)
{
    const auto lock = locked();
    initialise();
    State &s = st();
    if (id < 0 || static_cast<std::size_t>(id) >= s.table.size())
        return nullptr;
    return &s.table[static_cast<std::size_t>(id)]->info;
}

PmError Pm_OpenInput(::PortMidiStream **stream, PmDeviceID inputDevice, void *inputDriverInfo,
                     int32_t bufferSize, PmTimeProcPtr time_proc, void *time_info)
{
    const auto lock = locked();
    (void)inputDriverInfo;
    (void)time_proc;
    (void)time_info;
    return openStream(stream, inputDevice, true, bufferSize);
}

PmError Pm_OpenOutput(::PortMidiStream **stream, PmDeviceID outputDevice, void *outputDriverInfo,
                      int32_t bufferSize, PmTimeProcPtr time_proc, void *time_info, int32_t latency)
{
    const auto lock = locked();
    (void)outputDriverInfo;
    (void)bufferSize;
    (void)time_proc;
    (void)time_info;
    (void)latency;
    return openStream(stream, outputDevice, false, 0);
}

PmError Pm_Close(::PortMidiStream *stream)
{
    const auto lock = locked();
    PmError error;
    Stream *found = lookup(stream, "Pm_Close", error);
    if (!found)
        return error;
    State &s = st();
    Device &device = s.devices[static_cast<std::size_t>(found->device)];
    // An unfinished SysEx is dropped, never sent.
    device.openHandle = 0;
    if (s.initialised && static_cast<std::size_t>(found->tableId) < s.table.size())
        s.table[static_cast<std::size_t>(found->tableId)]->info.opened = 0;
    const bool wasInput = found->input;
    const bool dead = found->dead;
    s.streams.erase(reinterpret_cast<std::uintptr_t>(stream));
    // The last input's unsubscription drains the shared output buffer.
    if (wasInput && !anyInputOpen())
        drainOutput();
    if (device.vanished || dead) {
        setHostError(device);
        return pmHostError;
    }
    return pmNoError;
}

PmError Pm_Poll(::PortMidiStream *stream)
{
    const auto lock = locked();
    PmError error;
    Stream *found = lookup(stream, "Pm_Poll", error);
    if (!found)
        return error;
    if (!found->input)
        return pmBadPtr;
    drain();
    return found->queue.empty() ? pmNoData : pmGotData;
}

int Pm_Read(::PortMidiStream *stream, PmEvent *buffer, int32_t length)
{
    const auto lock = locked();
    PmError error;
    Stream *found = lookup(stream, "Pm_Read", error);
    if (!found)
        return error;
    if (!found->input || !buffer)
        return pmBadPtr;
    if (length <= 0)
        return 0;
    Device &device = st().devices[static_cast<std::size_t>(found->device)];
    for (auto during = device.arrivalsDuringRead.begin();
         during != device.arrivalsDuringRead.end();) {
        if (--during->readsToGo == 0) {
            pmsim::sendShort(during->fromDevice, during->message);
            during = device.arrivalsDuringRead.erase(during);
        } else {
            ++during;
        }
    }
    drain();
    int count = 0;
    while (count < length) {
        if (found->queue.empty()) {
            if (!found->overflow)
                break;
            // 217 reports the overflow where it happened, after the events queued before it,
            // and drops those this read had already taken.
            found->overflow = false;
            return pmBufferOverflow;
        }
        buffer[count++] = found->queue.front();
        found->queue.pop_front();
    }
    return count;
}

PmError Pm_Write(::PortMidiStream *stream, PmEvent *buffer, int32_t length)
{
    const auto lock = locked();
    PmError error;
    Stream *found = lookup(stream, "Pm_Write", error);
    if (!found)
        return error;
    if (found->input || !buffer)
        return pmBadPtr;
    Device &device = st().devices[static_cast<std::size_t>(found->device)];
    ++device.writeCalls;
    for (int32_t i = 0; i < length; ++i) {
        const PmError result = writeOne(*found, device, buffer[i]);
        device.writes.push_back(pmsim::Write{ buffer[i], result });
        if (result < 0)
            return result;
    }
    // After the events (none at all included), outside a SysEx, 217 drains the output buffer:
    // the only step that sets or clears the sticky error.
    if (found->outSysex)
        return pmNoError;
    found->hostError = !drainOutput();
    if (!found->hostError)
        return pmNoError;
    setHostError(device);
    if (length > 0)
        device.writes.back().result = pmHostError;
    return pmHostError;
}

// PortTime, in case something links it: a clock that only moves when the tests advance it.
PtError Pt_Start(int resolution, PtCallback *callback, void *userData)
{
    const auto lock = locked();
    (void)resolution;
    (void)callback;
    (void)userData;
    State &s = st();
    if (s.ptStarted)
        return ptAlreadyStarted;
    s.ptStarted = true;
    return ptNoError;
}

PtError Pt_Stop()
{
    const auto lock = locked();
    State &s = st();
    if (!s.ptStarted)
        return ptAlreadyStopped;
    s.ptStarted = false;
    return ptNoError;
}

int Pt_Started()
{
    const auto lock = locked();
    return st().ptStarted ? 1 : 0;
}

PtTimestamp Pt_Time()
{
    const auto lock = locked();
    return st().now;
}

void Pt_Sleep(int32_t duration)
{
    const auto lock = locked();
    if (duration > 0)
        st().now += duration;
}

} // extern "C"

// ---- the tests' control panel ---------------------------------------------------------------

namespace pmsim {

void reset()
{
    const auto lock = locked();
    st() = State{};
}

int addDevice(const std::string &name, bool input, bool output)
{
    const auto lock = locked();
    State &s = st();
    Device device;
    device.name = name;
    device.input = input;
    device.output = output;
    s.devices.push_back(std::move(device));
    return static_cast<int>(s.devices.size()) - 1;
}

int addDuplex(const std::string &name)
{
    const auto lock = locked();
    const int outputId = addDevice(name, false, true);
    addDevice(name, true, false);
    return outputId;
}

void failNextOpen(int deviceId, int errorCode)
{
    const auto lock = locked();
    Device &device = checkedDevice(deviceId, "failNextOpen");
    if (errorCode >= 0)
        return;
    device.hasFailNext = true;
    device.failNextCode = errorCode;
}

void vanish(int deviceId)
{
    const auto lock = locked();
    Device &device = checkedDevice(deviceId, "vanish");
    device.vanished = true;
    if (device.openHandle)
        st().streams.at(device.openHandle).dead = true;
}

void reappear(int port)
{
    const auto lock = locked();
    checkedDevice(port, "reappear").vanished = false;
}

int deviceId(int port)
{
    const auto lock = locked();
    checkedDevice(port, "deviceId");
    const State &s = st();
    for (std::size_t id = 0; id < s.table.size(); ++id) {
        if (s.table[id]->port == port)
            return static_cast<int>(id);
    }
    return pmNoDevice;
}

bool sendBytes(int inputDeviceId, const std::vector<std::uint8_t> &bytes)
{
    const auto lock = locked();
    State &s = st();
    Device &device = checkedDevice(inputDeviceId, "sendBytes");
    if (!s.initialised || !device.input || !device.openHandle || device.vanished
        || s.streams.at(device.openHandle).dead)
        return false;
    for (const std::uint8_t byte : bytes)
        encodeByte(inputDeviceId, device, byte);
    return true;
}

bool sendSysexEvent(int inputDeviceId, const std::vector<std::uint8_t> &bytes)
{
    const auto lock = locked();
    State &s = st();
    const Device &device = checkedDevice(inputDeviceId, "sendSysexEvent");
    if (!s.initialised || !device.input || !device.openHandle || device.vanished
        || s.streams.at(device.openHandle).dead)
        return false;
    arrive(inputDeviceId, SeqKind::SysexChunk, bytes);
    return true;
}

bool sendShort(int inputDeviceId, std::uint32_t message)
{
    const auto lock = locked();
    const std::uint8_t status = byteOf(message, 0);
    const int length = shortLength(status);
    if (length < 0) {
        std::fprintf(stderr, "pmsim: sendShort(0x%08x) is no short message; use sendBytes\n",
                     static_cast<unsigned>(message));
        std::fflush(stderr);
        std::abort();
    }
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < length; ++i)
        bytes.push_back(byteOf(message, i));
    return sendBytes(inputDeviceId, bytes);
}

std::vector<Write> writes(int outputDeviceId)
{
    const auto lock = locked();
    return checkedDevice(outputDeviceId, "writes").writes;
}

std::vector<PmEvent> written(int outputDeviceId)
{
    const auto lock = locked();
    std::vector<PmEvent> events;
    for (const Write &write : checkedDevice(outputDeviceId, "written").writes) {
        if (write.result >= 0)
            events.push_back(write.event);
    }
    return events;
}

std::vector<std::uint8_t> received(int outputDeviceId)
{
    const auto lock = locked();
    return checkedDevice(outputDeviceId, "received").received;
}

void clearOutput(int outputDeviceId)
{
    const auto lock = locked();
    Device &device = checkedDevice(outputDeviceId, "clearOutput");
    device.writes.clear();
    device.received.clear();
    device.writeCalls = 0;
}

void stallReceiver(int outputDeviceId, bool stalled)
{
    const auto lock = locked();
    checkedDevice(outputDeviceId, "stallReceiver").stalled = stalled;
}

void setReceiverPool(int outputDeviceId, int cells)
{
    const auto lock = locked();
    Device &device = checkedDevice(outputDeviceId, "setReceiverPool");
    device.poolCells = cells;
    device.poolUsed = 0;
}

void receiverReads(int outputDeviceId)
{
    const auto lock = locked();
    Device &device = checkedDevice(outputDeviceId, "receiverReads");
    if (device.poolOverflowed) {
        ++device.poolOverflows;
        device.poolOverflowed = false;
    } else {
        device.received.insert(device.received.end(), device.unread.begin(), device.unread.end());
    }
    device.unread.clear();
    device.poolUsed = 0;
}

int receiverOverflows(int outputDeviceId)
{
    const auto lock = locked();
    return checkedDevice(outputDeviceId, "receiverOverflows").poolOverflows;
}

int addReader(int outputDeviceId)
{
    const auto lock = locked();
    Device &device = checkedDevice(outputDeviceId, "addReader");
    device.moreReaders.emplace_back();
    return static_cast<int>(device.moreReaders.size());
}

void stallReader(int outputDeviceId, int reader, bool stalled)
{
    const auto lock = locked();
    Device &device = checkedDevice(outputDeviceId, "stallReader");
    if (reader == 0)
        device.stalled = stalled;
    else
        device.moreReaders.at(static_cast<std::size_t>(reader - 1)).stalled = stalled;
}

std::vector<std::uint8_t> receivedBy(int outputDeviceId, int reader)
{
    const auto lock = locked();
    const Device &device = checkedDevice(outputDeviceId, "receivedBy");
    return reader == 0 ? device.received
                       : device.moreReaders.at(static_cast<std::size_t>(reader - 1)).received;
}

void loopBack(int outputDeviceId, int inputDeviceId)
{
    const auto lock = locked();
    checkedDevice(inputDeviceId, "loopBack");
    checkedDevice(outputDeviceId, "loopBack").loopsTo = inputDeviceId;
}

int outputBufferMessages()
{
    const auto lock = locked();
    return static_cast<int>(st().outBuffer.size());
}

int writeCallCount(int outputDeviceId)
{
    const auto lock = locked();
    return checkedDevice(outputDeviceId, "writeCallCount").writeCalls;
}

int openStreamCount()
{
    const auto lock = locked();
    return static_cast<int>(st().streams.size());
}

bool initialised()
{
    const auto lock = locked();
    return st().initialised;
}

bool terminatedWithOpenStreams()
{
    const auto lock = locked();
    return st().terminatedWithOpen;
}

void advanceClock(int ms)
{
    const auto lock = locked();
    st().now += ms;
}

PmTimestamp now()
{
    const auto lock = locked();
    return st().now;
}

void setKernelFifoCapacity(int cells)
{
    const auto lock = locked();
    st().fifoCapacity = cells;
}

void arriveDuringRead(int readDeviceId, int nthRead, int fromDeviceId, std::uint32_t message)
{
    const auto lock = locked();
    checkedDevice(readDeviceId, "arriveDuringRead")
        .arrivalsDuringRead.push_back({ nthRead, fromDeviceId, message });
}

int queuedEvents(int inputDeviceId)
{
    const auto lock = locked();
    const Device &device = checkedDevice(inputDeviceId, "queuedEvents");
    const auto stream = st().streams.find(device.openHandle);
    return device.openHandle && stream != st().streams.end()
        ? static_cast<int>(stream->second.queue.size())
        : 0;
}

int kernelFifoCells()
{
    const auto lock = locked();
    return st().fifoCells;
}

int kernelFifoLosses()
{
    const auto lock = locked();
    return st().fifoLosses;
}

void setAbortOnMisuse(bool abort)
{
    const auto lock = locked();
    st().abortOnMisuse = abort;
}

int misuseCount()
{
    const auto lock = locked();
    return st().misuses;
}

} // namespace pmsim

// ---- what PortMidi's sequencer handle gives beyond PortMidi ---------------------------------

namespace zonvira::portmidi_sequencer {

void beginPass()
{
    const auto lock = locked();
    State &s = st();
    s.inPass = true;
    s.mayAsk = true;
    s.askedAgain = false;
    s.movedLate = false;
}

bool endPass()
{
    const auto lock = locked();
    State &s = st();
    s.inPass = false;
    return s.movedLate;
}

std::size_t enlargeReadBuffer(std::size_t bytes)
{
    const auto lock = locked();
    State &s = st();
    if (!s.initialised)
        return 0;
    if (s.readBufferBytes < bytes) {
        // alsa-lib drops what waits for input, in its buffer and in the kernel, to resize.
        s.fifo.clear();
        s.fifoCells = 0;
        s.fifoOverflowed = false;
        s.readBufferBytes = (bytes + kSeqEventBytes - 1) / kSeqEventBytes * kSeqEventBytes;
    }
    return s.readBufferBytes;
}

OutputReaders outputReaders()
{
    const auto lock = locked();
    State &s = st();
    OutputReaders readers;
    for (const auto &entry : s.streams) {
        const Stream &stream = entry.second;
        const Device &device = s.devices[static_cast<std::size_t>(stream.device)];
        if (!stream.input && !stream.orphaned && !stream.dead && !device.moreReaders.empty()) {
            readers.count = 1 + static_cast<int>(device.moreReaders.size());
            readers.refusing = (device.stalled ? 1 : 0)
                + static_cast<int>(std::count_if(
                    device.moreReaders.cbegin(), device.moreReaders.cend(),
                    [](const Device::Reader &r) { return r.stalled; }));
            break;
        }
    }
    return readers;
}

bool outputReadersHaveRoomFor(std::size_t bytes)
{
    const auto lock = locked();
    State &s = st();
    for (const auto &entry : s.streams) {
        const Stream &stream = entry.second;
        const Device &device = s.devices[static_cast<std::size_t>(stream.device)];
        if (stream.input || stream.orphaned || stream.dead)
            continue;
        const int cells = outputCellsOf(std::vector<std::uint8_t>(bytes, 0));
        const bool readerStalled
            = std::any_of(device.moreReaders.cbegin(), device.moreReaders.cend(),
                          [](const Device::Reader &r) { return r.stalled; });
        return !device.stalled && !readerStalled
            && (device.poolCells == 0 || device.poolUsed + cells <= device.poolCells);
    }
    return true;
}

bool drainOutput()
{
    const auto lock = locked();
    return ::drainOutput();
}

bool dropRefusedOutput()
{
    const auto lock = locked();
    State &s = st();
    if (s.outBuffer.empty())
        return false;
    s.outBuffer.pop_front();
    return true;
}

} // namespace zonvira::portmidi_sequencer
