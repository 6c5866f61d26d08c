/*
 * Stores log lines as small rows and makes their text on request. An event row holds its message
 * word and an index into m_sources, while a text row holds an index into m_texts. Each append ends
 * in letOldestGo, which trims the oldest rows and the texts that went with them. Once m_letGo is
 * above 0, row 0 is a line with no entry in m_rows, so each kept row is shown one further down,
 * and rowAt does that conversion.
 */
#include "StatusLogModel.h"

#include "EventLine.h"

#include <algorithm>
#include <cstddef>

namespace zonvira {

QString letGoLinesText(std::uint64_t letGo)
{
    return letGo == 1 ? QStringLiteral("1 older line let go")
                      : QStringLiteral("%1 older lines let go").arg(letGo);
}

StatusLogModel::StatusLogModel(QObject *parent, int mostLines)
    : QAbstractListModel(parent)
    , m_mostLines(std::max(mostLines, 1))
{
}

void StatusLogModel::appendText(const QString &line)
{
    // The text goes in first, as views may read the new row as soon as the insertion ends.
    m_texts.push_back(line);
    appendRow({ static_cast<std::uint32_t>(m_texts.size() - 1), kTextLine });
}

void StatusLogModel::appendEvent(int streamIndex, const QString &name, std::uint32_t message)
{
    appendRow({ message, sourceId(streamIndex, name) });
}

void StatusLogModel::appendEvents(std::span<const LogRow> rows, const QStringList &names)
{
    if (rows.empty())
        return;
    const int first = count();
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(rows.size()) - 1);
    for (const LogRow &row : rows) {
        m_rows.push_back(
            { row.message, sourceId(row.streamIndex, inputStreamName(names, row.streamIndex)) });
    }
    endInsertRows();
    letOldestGo();
}

void StatusLogModel::clear()
{
    beginResetModel();
    // Swap rather than clear, so that the memory really goes back.
    std::vector<Row>().swap(m_rows);
    std::vector<QString>().swap(m_texts);
    std::vector<Source>().swap(m_sources);
    m_sourceIds = {};
    // This is an index into m_sources, so it must not outlive the entries just dropped.
    m_lastSource = kTextLine;
    m_letGo = 0;
    endResetModel();
}

const StatusLogModel::Row *StatusLogModel::rowAt(int row) const
{
    // After a trim, row 0 gives -1 and so nullptr, and row 1 gives m_rows[0]. The upper end is not
    // checked here; line and eventMessage do that before calling.
    const int kept = row - (m_letGo > 0 ? 1 : 0);
    return kept < 0 ? nullptr : &m_rows[static_cast<std::size_t>(kept)];
}

QString StatusLogModel::line(int row) const
{
    if (row < 0 || row >= count())
        return {};
    const Row *r = rowAt(row);
    if (!r)
        return letGoLinesText(m_letGo);
    if (r->source == kTextLine)
        return m_texts[r->message];
    const Source &s = m_sources[r->source];
    return eventLine(s.streamIndex, s.name, r->message);
}

std::optional<std::uint32_t> StatusLogModel::eventMessage(int row) const
{
    if (row < 0 || row >= count())
        return std::nullopt;
    const Row *r = rowAt(row);
    if (!r || r->source == kTextLine)
        return std::nullopt;
    return r->message;
}

int StatusLogModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant StatusLogModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    return line(index.row());
}

std::uint32_t StatusLogModel::sourceId(int streamIndex, const QString &name)
{
    // A tick reads one input after another, so the same source comes many times in a row.
    if (m_lastSource != kTextLine) {
        const Source &last = m_sources[m_lastSource];
        if (last.streamIndex == streamIndex && last.name == name)
            return m_lastSource;
    }
    // The line break ends the number, so stream 1 with name "2x" and stream 12 with name "x" get
    // different keys.
    const QString key = QString::number(streamIndex) + u'\n' + name;
    auto it = m_sourceIds.constFind(key);
    if (it == m_sourceIds.cend()) {
        m_sources.push_back({ streamIndex, name });
        it = m_sourceIds.insert(key, static_cast<std::uint32_t>(m_sources.size() - 1));
    }
    m_lastSource = it.value();
    return m_lastSource;
}

void StatusLogModel::appendRow(Row row)
{
    const int at = count();
    beginInsertRows(QModelIndex(), at, at);
    m_rows.push_back(row);
    endInsertRows();
    letOldestGo();
}

void StatusLogModel::letOldestGo()
{
    const auto most = static_cast<std::size_t>(m_mostLines);
    if (m_rows.size() <= most)
        return;
    // An eighth at a time, so that the kept lines move once per so many appends.
    const std::size_t keep = most - most / 8;
    // With a limit of 16, the 17th row gives keep = 14 and drop = 3. The first time, rows 1 and 2
    // are removed and the oldest line leaves by becoming the count, so 17 rows become 15. Later
    // trims remove rows 1 to 3, which are m_rows[0] to m_rows[2]. With a limit below 8, a single
    // append gives drop = 1, so the first trim removes no row and only changes row 0.
    const std::size_t drop = m_rows.size() - keep;
    // Rows 1 to N go first, row 0 unchanged; then row 0 says what was let go. The first time,
    // row 0 is the oldest line, which goes with them.
    const bool first = m_letGo == 0;
    const std::size_t removedRows = first ? drop - 1 : drop;
    if (removedRows > 0) {
        beginRemoveRows(QModelIndex(), 1, static_cast<int>(removedRows));
        const auto from = m_rows.begin() + (first ? 1 : 0);
        m_rows.erase(from, from + static_cast<std::ptrdiff_t>(removedRows));
        endRemoveRows();
    }
    // Not announced as a removal: the count line takes the place of this entry, and count() is the
    // same once m_letGo has grown.
    if (first)
        m_rows.erase(m_rows.begin());
    m_letGo += drop;
    // Texts are kept in the order of their lines: those before the oldest kept one go too.
    std::uint32_t firstText = static_cast<std::uint32_t>(m_texts.size());
    // If no text line is kept, firstText stays at the size of m_texts and all texts go. If the
    // oldest kept one has index 3, texts 0 to 2 go and the rows' indexes 3 and 4 become 0 and 1.
    for (const Row &r : m_rows) {
        if (r.source == kTextLine) {
            firstText = r.message;
            break;
        }
    }
    if (firstText > 0) {
        m_texts.erase(m_texts.begin(), m_texts.begin() + firstText);
        for (Row &r : m_rows) {
            if (r.source == kTextLine)
                r.message -= firstText;
        }
    }
    // Sent last, when rows, count and texts agree again, because listeners read row 0 anew on this
    // signal.
    emit dataChanged(index(0), index(0), { Qt::DisplayRole });
}

} // namespace zonvira
