#include "StatusLogView.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace zonvira {

StatusLogView::StatusLogView(QWidget *parent)
    : QAbstractItemView(parent)
{
    setSelectionBehavior(SelectRows);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    measureRowHeight();
}

int StatusLogView::rowCount() const
{
    return model() ? model()->rowCount(rootIndex()) : 0;
}

// The vertical scroll bar counts rows, not pixels, so that its range fits any log.
int StatusLogView::topRow() const
{
    return verticalScrollBar()->value();
}

int StatusLogView::fullyVisibleRows() const
{
    return std::max(1, viewport()->height() / m_rowHeight);
}

QRect StatusLogView::rowRect(int row) const
{
    // Rows far outside the viewport get a position clamped into range, still outside it.
    const qint64 y = qint64(row - topRow()) * m_rowHeight;
    const qint64 limit = std::numeric_limits<int>::max() / 2;
    return QRect(0, static_cast<int>(std::clamp(y, -limit, limit)), viewport()->width(),
                 m_rowHeight);
}

QRect StatusLogView::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.parent() != rootIndex())
        return {};
    return rowRect(index.row());
}

void StatusLogView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!index.isValid())
        return;
    const int row = index.row();
    const int visible = fullyVisibleRows();
    int top = topRow();
    switch (hint) {
    case PositionAtTop:
        top = row;
        break;
    case PositionAtBottom:
        top = row - visible + 1;
        break;
    case PositionAtCenter:
        top = row - visible / 2;
        break;
    case EnsureVisible:
        if (row < top)
            top = row;
        else if (row >= top + visible)
            top = row - visible + 1;
        break;
    }
    verticalScrollBar()->setValue(top);
}

QModelIndex StatusLogView::indexAt(const QPoint &point) const
{
    if (point.y() < 0 || !model())
        return {};
    const qint64 row = topRow() + qint64(point.y() / m_rowHeight);
    if (row >= rowCount())
        return {};
    return model()->index(static_cast<int>(row), 0, rootIndex());
}

void StatusLogView::reset()
{
    QAbstractItemView::reset();
    scheduleDelayedItemsLayout();
}

QModelIndex StatusLogView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const int rows = rowCount();
    if (rows == 0)
        return {};
    const QModelIndex current = currentIndex();
    int row = current.isValid() ? current.row() : 0;
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
        row -= 1;
        break;
    case MoveDown:
    case MoveNext:
        row += current.isValid() ? 1 : 0;
        break;
    case MovePageUp:
        row -= fullyVisibleRows();
        break;
    case MovePageDown:
        row += fullyVisibleRows();
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = rows - 1;
        break;
    case MoveLeft:
    case MoveRight:
        break;
    }
    return model()->index(std::clamp(row, 0, rows - 1), 0, rootIndex());
}

int StatusLogView::verticalOffset() const
{
    return topRow() * m_rowHeight;
}

void StatusLogView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    if (!model() || !selectionModel())
        return;
    const QRect r = rect.normalized();
    const int rows = rowCount();
    if (rows == 0)
        return;
    const int first = std::clamp(topRow() + std::max(0, r.top()) / m_rowHeight, 0, rows - 1);
    const int last = std::clamp(topRow() + std::max(0, r.bottom()) / m_rowHeight, 0, rows - 1);
    selectionModel()->select(
        QItemSelection(model()->index(first, 0, rootIndex()), model()->index(last, 0, rootIndex())),
        command);
}

QRegion StatusLogView::visualRegionForSelection(const QItemSelection &selection) const
{
    QRegion region;
    const QRect shown = viewport()->rect();
    for (const QItemSelectionRange &range : selection) {
        const QRect rect = rowRect(range.top()).united(rowRect(range.bottom()));
        region += rect.intersected(shown);
    }
    return region;
}

void StatusLogView::updateGeometries()
{
    QScrollBar *bar = verticalScrollBar();
    bar->setSingleStep(1);
    bar->setPageStep(fullyVisibleRows());
    bar->setRange(0, std::max(0, rowCount() - fullyVisibleRows()));
    QAbstractItemView::updateGeometries();
}

void StatusLogView::scrollContentsBy(int dx, int dy)
{
    // The scroll bar moves in rows.
    if (std::abs(dy) < fullyVisibleRows())
        viewport()->scroll(dx, dy * m_rowHeight);
    else
        viewport()->update();
}

void StatusLogView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    // The scroll range follows once per pass of the event loop, not once per row.
    scheduleDelayedItemsLayout();
}

void StatusLogView::paintEvent(QPaintEvent *event)
{
    const int rows = rowCount();
    if (rows == 0)
        return;
    QPainter painter(viewport());
    const QRect area = event->rect();
    const int first = topRow() + std::max(0, area.top()) / m_rowHeight;
    const int last = std::min(rows - 1, topRow() + std::max(0, area.bottom()) / m_rowHeight);

    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QStyle::State base = option.state;
    const QModelIndex current = currentIndex();
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model()->index(row, 0, rootIndex());
        option.rect = rowRect(row);
        option.state = base;
        if (selectionModel() && selectionModel()->isSelected(index))
            option.state |= QStyle::State_Selected;
        if (index == current && hasFocus())
            option.state |= QStyle::State_HasFocus;
        itemDelegate()->paint(&painter, option, index);
    }
}

void StatusLogView::changeEvent(QEvent *event)
{
    QAbstractItemView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        measureRowHeight();
        scheduleDelayedItemsLayout();
    }
}

void StatusLogView::measureRowHeight()
{
    // As high as the item delegate makes one line of text.
    QStyleOptionViewItem line;
    initViewItemOption(&line);
    line.features = QStyleOptionViewItem::HasDisplay;
    line.text = QStringLiteral("0");
    line.textElideMode = Qt::ElideNone;
    const QSize size = style()->sizeFromContents(QStyle::CT_ItemViewItem, &line, QSize(), this);
    m_rowHeight = std::max(1, size.height());
}

} // namespace zonvira
