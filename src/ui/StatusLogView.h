#pragma once

#include "SelectionCopy.h"

#include <QAbstractItemView>
#include <QPointer>
#include <QString>

#include <memory>

namespace zonvira {

class LogLinePainter;
class TakeInThrottle;

// A one-column list of equally high rows, for a log that may grow to millions of lines. Where a
// row is follows from its number alone, so adding rows, scrolling and painting cost the same at
// any length: nothing is kept per row, and only the visible rows are asked for. A selection is
// kept as ranges of rows, so selecting a million lines costs no more than selecting one.
//
// Rows that arrive are taken in a few times a second at most (less often where painting is slow):
// if the view was showing the end of the log it keeps showing it, moving the pixels already drawn
// and painting only the new rows.
// Nothing is laid out or painted while the view is hidden or its window minimised; it catches up
// when it shows again.
class StatusLogView : public QAbstractItemView
{
    Q_OBJECT

public:
    explicit StatusLogView(QWidget *parent = nullptr);
    ~StatusLogView() override;

    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;
    void setModel(QAbstractItemModel *model) override;
    void reset() override;
    void doItemsLayout() override;

    int rowHeight() const { return m_rowHeight; }
    // Brings the newest line into view with the next take-in of new rows, wherever the view
    // was scrolled to.
    void showNewestRows();
    // The rows the viewport shows, in full or in part: firstShownRow() and those below it.
    int firstShownRow() const;
    int shownRowCount() const;
    QString lineAt(int row) const;

    // The selected lines in log order, each line of the log one line of text.
    QString selectedText() const;
    bool hasSelectedRows() const;
    // Puts the selected lines on the clipboard; nothing when none is selected. A large selection
    // is gathered a slice at a time between passes of the event loop (see SelectionCopy).
    // Emptying the log abandons a copy in progress.
    void copy();
    bool isCopying() const { return m_selectionCopy->isCopying(); }
    static constexpr int kLinesCopiedAtOnce = SelectionCopy::kLinesCopiedAtOnce;
    static constexpr int kLinesPerCopySlice = SelectionCopy::kLinesPerCopySlice;

signals:
    // What Copy and Select All can do here may have changed: the selection changed, or the log
    // went from empty to not empty or back.
    void editStateChanged();
    // New rows were taken in: what goes with them on screen may follow now.
    void rowsTakenIn();

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &) const override { return false; }
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;
    void selectionChanged(const QItemSelection &selected,
                          const QItemSelection &deselected) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    int rowCount() const;
    int topRow() const;
    int fullyVisibleRows() const;
    QRect rowRect(int row) const;
    int rowAtY(int y) const;
    void measureRowHeight();
    bool canPaint() const;
    bool atEnd() const;
    void takeInNewRows();

    int m_rowHeight = 1;
    std::unique_ptr<LogLinePainter> m_linePainter; // made for the view's font when first needed
    // Rows added since they were last taken in: the first of them, -1 when there are none, and
    // whether the view was showing the end of the log when they began to arrive.
    int m_firstNewRow = -1;
    bool m_followEnd = false;
    // The next layout lays out the whole view (new model, reset, font), not only new rows.
    bool m_fullLayout = true;
    // Old rows were let go since the last layout: the scroll range is to shrink.
    bool m_rowsRemoved = false;
    QPointer<QWidget> m_watchedWindow;
    SelectionCopy *m_selectionCopy;
    // Rows are taken in a few times a second at most, less often where painting is slow.
    TakeInThrottle *m_takeIn;
};

} // namespace zonvira
