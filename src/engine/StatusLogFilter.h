#pragma once

#include <QAbstractListModel>
#include <QString>

#include <cstdint>
#include <vector>

namespace zonvira {

class StatusLogModel;

// Clock (0xF8) and Active Sensing (0xFE): timing messages that a clock source sends many times a
// second, and that can make up most of a log.
bool isClockMessage(std::uint32_t message);

// "3624 clock lines hidden": how many Clock and Active Sensing lines are left out.
QString hiddenClockLinesText(std::uint64_t hidden);

// The status log as the window shows it: every line of the log, or, while clock lines are
// hidden, all but the Clock and Active Sensing lines. The log itself keeps every line, so that
// showing them again brings them all back. While nothing is hidden, rows are the log's own and
// nothing is kept per row.
class StatusLogFilter : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit StatusLogFilter(const StatusLogModel &log, QObject *parent = nullptr);

    void setHideClock(bool hide);
    bool hidesClock() const { return m_hideClock; }
    // The log's lines that are not shown.
    std::uint64_t hiddenCount() const;
    // The log's row that `row` shows.
    int logRow(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

signals:
    void hiddenCountChanged(std::uint64_t hidden);

private:
    void logRowsInserted(int first, int last);
    // The log let its oldest lines go (rows first..last), and its row 0 changed.
    void logRowsAboutToBeRemoved(int first, int last);
    void logRowsRemoved();
    void logRowChanged(int row);
    void logReset();
    void collectShown(int first, int last);
    bool shows(int logRow) const;
    void reportHidden();

    const StatusLogModel &m_log;
    bool m_hideClock = false;
    int m_logRows = 0; // the log's rows taken in so far
    std::vector<int> m_shown; // while hiding: the log rows shown, in order
    int m_removingLogRows = 0; // between the log's rowsAboutToBeRemoved and rowsRemoved
    bool m_removingShown = false; // whether that removal removes rows of this model
    std::uint64_t m_reportedHidden = 0;
};

} // namespace zonvira
