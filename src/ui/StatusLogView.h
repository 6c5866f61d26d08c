#pragma once

#include <QAbstractItemView>

namespace zonvira {

// A one-column list of equally high rows, for a log that may grow to millions of lines. Where a
// row is follows from its number alone, so adding rows, scrolling and painting cost the same at
// any length: nothing is kept per row, and only the visible rows are asked for.
class StatusLogView : public QAbstractItemView
{
    Q_OBJECT

public:
    explicit StatusLogView(QWidget *parent = nullptr);

    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;
    void reset() override;

    int rowHeight() const { return m_rowHeight; }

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
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    int rowCount() const;
    int topRow() const;
    int fullyVisibleRows() const;
    QRect rowRect(int row) const;
    void measureRowHeight();

    int m_rowHeight = 1;
};

} // namespace zonvira
