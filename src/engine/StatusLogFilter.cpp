/*
 * Presents the log's rows to views, with or without the clock lines, by turning each change signal
 * of the log into the matching change of this model. While hiding, m_shown holds the log row
 * behind each visible row in ascending order, and the binary searches depend on that order;
 * otherwise rows map one to one and only m_logRows is kept. A removal comes in two halves, which
 * share m_removingLogRows and m_removingShown. Changes that can alter the number of hidden lines
 * end in reportHidden.
 */
#include "StatusLogFilter.h"

#include "StatusLogModel.h"
#include "midi/MidiStatus.h"

#include <algorithm>
#include <utility>

namespace zonvira {

bool isClockMessage(std::uint32_t message)
{
    return midi::isTimingTick(midi::statusOf(message));
}

QString hiddenClockLinesText(std::uint64_t hidden)
{
    return hidden == 1 ? QStringLiteral("1 clock line hidden")
                       : QStringLiteral("%1 clock lines hidden").arg(hidden);
}

StatusLogFilter::StatusLogFilter(const StatusLogModel &log, QObject *parent)
    : QAbstractListModel(parent)
    , m_log(log)
    , m_logRows(log.count())
{
    connect(&log, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { logRowsInserted(first, last); });
    connect(
        &log, &QAbstractItemModel::rowsAboutToBeRemoved, this,
        [this](const QModelIndex &, int first, int last) { logRowsAboutToBeRemoved(first, last); });
    connect(&log, &QAbstractItemModel::rowsRemoved, this, &StatusLogFilter::logRowsRemoved);
    connect(&log, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
                    logRowChanged(row);
            });
    // A reset of the log is forwarded in halves: this opens the reset here and logReset closes it,
    // so views do not read rows in between.
    connect(&log, &QAbstractItemModel::modelAboutToBeReset, this,
            &StatusLogFilter::beginResetModel);
    connect(&log, &QAbstractItemModel::modelReset, this, &StatusLogFilter::logReset);
}

void StatusLogFilter::setHideClock(bool hide)
{
    if (hide == m_hideClock)
        return;
    // The mode decides what rowCount and logRow answer, so it changes only inside the reset. On an
    // empty log collectShown gets 0 to -1 and adds nothing.
    beginResetModel();
    m_hideClock = hide;
    std::vector<int>().swap(m_shown);
    if (hide)
        collectShown(0, m_logRows - 1);
    endResetModel();
    reportHidden();
}

std::uint64_t StatusLogFilter::hiddenCount() const
{
    return m_hideClock ? static_cast<std::uint64_t>(m_logRows) - m_shown.size() : 0;
}

int StatusLogFilter::logRow(int row) const
{
    // While hiding, the row is used as an index unchecked, so callers must pass one below
    // rowCount(); data() tests that first.
    return m_hideClock ? m_shown[static_cast<std::size_t>(row)] : row;
}

int StatusLogFilter::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return m_hideClock ? static_cast<int>(m_shown.size()) : m_logRows;
}

QVariant StatusLogFilter::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount())
        return {};
    return m_log.line(logRow(index.row()));
}

void StatusLogFilter::logRowsInserted(int first, int last)
{
    // The log only ever grows at its end; the views learn of the new rows they show in one
    // insertion.
    const int before = rowCount();
    if (!m_hideClock) {
        beginInsertRows(QModelIndex(), before, last);
        m_logRows = last + 1;
        endInsertRows();
        return;
    }
    // Counted before anything is stored, because beginInsertRows needs the final range up front.
    // If 8 rows are shown and log rows 10 to 14 arrive with two clock lines among them, views are
    // told of rows 8 to 10.
    int shownNew = 0;
    for (int row = first; row <= last; ++row)
        shownNew += shows(row) ? 1 : 0;
    m_logRows = last + 1;
    if (shownNew > 0) {
        beginInsertRows(QModelIndex(), before, before + shownNew - 1);
        collectShown(first, last);
        endInsertRows();
    }
    reportHidden();
}

void StatusLogFilter::logRowsAboutToBeRemoved(int first, int last)
{
    m_removingLogRows = last - first + 1;
    if (!m_hideClock) {
        m_removingShown = true;
        beginRemoveRows(QModelIndex(), first, last);
        return;
    }
    // Finds the shown rows inside the removed range. With m_shown 0, 2, 5, 9, 12 and log rows 1 to
    // 8 going, 2 and 5 match, so views lose rows 1 and 2. If only hidden lines go, views are told
    // nothing.
    const auto from = std::lower_bound(m_shown.begin(), m_shown.end(), first);
    const auto to = std::upper_bound(from, m_shown.end(), last);
    m_removingShown = from != to;
    if (m_removingShown)
        beginRemoveRows(QModelIndex(), static_cast<int>(from - m_shown.begin()),
                        static_cast<int>(to - m_shown.begin()) - 1);
    // Later entries move down even when no shown row goes: in that example 9 and 12 become 1 and
    // 4. This comes before the erase, which invalidates the iterators.
    for (auto it = to; it != m_shown.end(); ++it)
        *it -= m_removingLogRows;
    m_shown.erase(from, to);
}

void StatusLogFilter::logRowsRemoved()
{
    // The row count is brought down before endRemoveRows, since views may ask for it then. The
    // exchanges also reset both fields for the next removal.
    m_logRows -= std::exchange(m_removingLogRows, 0);
    if (std::exchange(m_removingShown, false))
        endRemoveRows();
    reportHidden();
}

void StatusLogFilter::logRowChanged(int row)
{
    if (!m_hideClock) {
        emit dataChanged(index(row), index(row), { Qt::DisplayRole });
        return;
    }
    // The position found is either the row's own entry or the place where it belongs, so an
    // insertion there keeps the order.
    const auto at = std::lower_bound(m_shown.begin(), m_shown.end(), row);
    const bool wasShown = at != m_shown.end() && *at == row;
    const int shownRow = static_cast<int>(at - m_shown.begin());
    if (wasShown && shows(row)) {
        emit dataChanged(index(shownRow), index(shownRow), { Qt::DisplayRole });
    } else if (wasShown) {
        beginRemoveRows(QModelIndex(), shownRow, shownRow);
        m_shown.erase(at);
        // A hidden line can become visible: when the log first lets lines go, row 0 may turn from
        // a clock line into the count of lines let go, which is no event.
        endRemoveRows();
    } else if (shows(row)) {
        beginInsertRows(QModelIndex(), shownRow, shownRow);
        m_shown.insert(at, row);
        endInsertRows();
    }
    reportHidden();
}

void StatusLogFilter::logReset()
{
    m_logRows = m_log.count();
    std::vector<int>().swap(m_shown);
    if (m_hideClock)
        collectShown(0, m_logRows - 1);
    endResetModel();
    reportHidden();
}

void StatusLogFilter::collectShown(int first, int last)
{
    // Rows are appended, so the range has to lie after every row already in m_shown.
    for (int row = first; row <= last; ++row) {
        if (shows(row))
            m_shown.push_back(row);
    }
}

bool StatusLogFilter::shows(int logRow) const
{
    // Lines without a message word, such as text, are shown in either mode.
    const std::optional<std::uint32_t> message = m_log.eventMessage(logRow);
    return !message || !isClockMessage(*message);
}

void StatusLogFilter::reportHidden()
{
    // Emits only when the number differs from the last one reported, so callers can call this
    // after any change.
    const std::uint64_t hidden = hiddenCount();
    if (hidden == m_reportedHidden)
        return;
    m_reportedHidden = hidden;
    emit hiddenCountChanged(hidden);
}

} // namespace zonvira
