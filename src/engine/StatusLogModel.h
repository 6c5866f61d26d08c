#pragma once

#include "LogRow.h"

#include <QAbstractListModel>
#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zonvira {

// "125000 older lines let go": the first line of a log that has let its oldest lines go.
QString letGoLinesText(std::uint64_t letGo);

// The lines of the status log. A routed message is kept as its 32-bit message word and a
// reference to the input it came from (8 bytes a line); its text is made only when a view asks
// for the row. Other lines are kept as text. Lines are never changed or removed one by one.
//
// The log keeps the newest mostLines() lines: once it holds more, the oldest eighth of them is
// let go at once (rows 1 to N removed), and row 0 says how many were let go in all.
class StatusLogModel : public QAbstractListModel
{
    Q_OBJECT

public:
    // About 8 MB of event lines, a little over two hours of messages at 100 a second.
    static constexpr int kMostLines = 1'000'000;

    explicit StatusLogModel(QObject *parent = nullptr, int mostLines = kMostLines);

    void appendText(const QString &line);
    // The event line for a message read from input stream `streamIndex`, shown under `name`.
    void appendEvent(int streamIndex, const QString &name, std::uint32_t message);
    // The event lines of rows handed over by a run, in one insertion; row k's input is shown
    // under names[k] (no name past the end of `names`).
    void appendEvents(std::span<const LogRow> rows, const QStringList &names);
    void clear();

    // The rows, the line saying how many were let go included.
    int count() const { return static_cast<int>(m_rows.size()) + (m_letGo > 0 ? 1 : 0); }
    int mostLines() const { return m_mostLines; }
    // How many of the oldest lines were let go since the log was last cleared.
    std::uint64_t letGoCount() const { return m_letGo; }
    QString line(int row) const;
    // The message word of an event line; nothing for another line or a row out of range.
    std::optional<std::uint32_t> eventMessage(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    struct Row
    {
        std::uint32_t message; // the event's message word; for a text line, its index in m_texts
        std::uint32_t source; // index in m_sources, or kTextLine
    };
    struct Source
    {
        int streamIndex;
        QString name;
    };
    static constexpr std::uint32_t kTextLine = 0xFFFFFFFFu;

    std::uint32_t sourceId(int streamIndex, const QString &name);
    void appendRow(Row row);
    // Lets the oldest lines go while there are more than m_mostLines.
    void letOldestGo();
    // The kept line that row `row` shows; nullptr for the line that says what was let go.
    const Row *rowAt(int row) const;

    std::vector<Row> m_rows;
    std::vector<QString> m_texts;
    std::vector<Source> m_sources;
    QHash<QString, std::uint32_t> m_sourceIds; // keyed by name and stream index
    std::uint32_t m_lastSource = kTextLine;
    int m_mostLines;
    std::uint64_t m_letGo = 0;
};

} // namespace zonvira
