#include "StatusLogModel.h"

#include "EventLine.h"

namespace zonvira {

StatusLogModel::StatusLogModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void StatusLogModel::appendText(const QString &line)
{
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
}

void StatusLogModel::clear()
{
    beginResetModel();
    // Swap rather than clear, so that the memory really goes back.
    std::vector<Row>().swap(m_rows);
    std::vector<QString>().swap(m_texts);
    std::vector<Source>().swap(m_sources);
    m_sourceIds = {};
    m_lastSource = kTextLine;
    endResetModel();
}

QString StatusLogModel::line(int row) const
{
    if (row < 0 || row >= count())
        return {};
    const Row &r = m_rows[static_cast<std::size_t>(row)];
    if (r.source == kTextLine)
        return m_texts[r.message];
    const Source &s = m_sources[r.source];
    return eventLine(s.streamIndex, s.name, r.message);
}

std::optional<std::uint32_t> StatusLogModel::eventMessage(int row) const
{
    if (row < 0 || row >= count())
        return std::nullopt;
    const Row &r = m_rows[static_cast<std::size_t>(row)];
    if (r.source == kTextLine)
        return std::nullopt;
    return r.message;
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
}

} // namespace zonvira
