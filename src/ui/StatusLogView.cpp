#include "StatusLogView.h"

#include "LogLinePainter.h"

#include "StatusLogAccessible.h"
#include "TakeInThrottle.h"
#include "session/RunSession.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

namespace zonvira {

// Where painting takes little time, the newest line is on screen within about 100 ms of its
// message: the session hands a row over at most kTakePeriod after it comes, and the list takes it
// in at most kTakeInInterval after its last take-in; a flood's rows, handed over every
// kFloodTakePeriod, are taken in as they come.
static_assert(TakeInThrottle::kTakeInInterval + RunSession::kTakePeriod.count() <= 100);
static_assert(TakeInThrottle::kTakeInInterval <= RunSession::kFloodTakePeriod.count());

StatusLogView::StatusLogView(QWidget *parent)
    : QAbstractItemView(parent)
    , m_selectionCopy(new SelectionCopy([this](int row) { return lineAt(row); }, this))
    , m_takeIn(new TakeInThrottle(this))
{
    connect(m_takeIn, &TakeInThrottle::due, this, [this] { scheduleDelayedItemsLayout(); });
    StatusLogAccessible::install();
    setSelectionBehavior(SelectRows);
    setSelectionMode(ExtendedSelection);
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

int StatusLogView::firstShownRow() const
{
    return std::min(topRow(), rowCount());
}

int StatusLogView::shownRowCount() const
{
    const int inView = (viewport()->height() + m_rowHeight - 1) / m_rowHeight;
    return std::clamp(rowCount() - firstShownRow(), 0, std::max(0, inView));
}

QString StatusLogView::lineAt(int row) const
{
    if (!model() || row < 0 || row >= rowCount())
        return {};
    return model()->index(row, 0, rootIndex()).data(Qt::DisplayRole).toString();
}

QRect StatusLogView::rowRect(int row) const
{
    // Rows far outside the viewport get a position clamped into range, still outside it.
    const qint64 y = qint64(row - topRow()) * m_rowHeight;
    const qint64 limit = std::numeric_limits<int>::max() / 2;
    return QRect(0, static_cast<int>(std::clamp(y, -limit, limit)), viewport()->width(),
                 m_rowHeight);
}

// The row at height y of the viewport (above it for a negative y), within the log.
int StatusLogView::rowAtY(int y) const
{
    const qint64 offset
        = y >= 0 ? y / m_rowHeight : -((qint64(-y) + m_rowHeight - 1) / m_rowHeight);
    return static_cast<int>(std::clamp<qint64>(topRow() + offset, 0, std::max(0, rowCount() - 1)));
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

void StatusLogView::setModel(QAbstractItemModel *newModel)
{
    m_fullLayout = true;
    QAbstractItemView::setModel(newModel);
}

StatusLogView::~StatusLogView()
{
    m_selectionCopy->stop();
}

void StatusLogView::reset()
{
    m_selectionCopy->stop(); // the lines it was gathering are gone
    QAbstractItemView::reset();
    m_firstNewRow = -1;
    m_fullLayout = true;
    scheduleDelayedItemsLayout();
    emit editStateChanged();
}

void StatusLogView::doItemsLayout()
{
    if (m_fullLayout) {
        m_fullLayout = false;
        m_firstNewRow = -1;
        const bool follow = std::exchange(m_followEnd, false);
        QAbstractItemView::doItemsLayout(); // lays out and repaints everything
        if (follow)
            verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        emit rowsTakenIn();
        return;
    }
    if (std::exchange(m_rowsRemoved, false))
        updateGeometries();
    takeInNewRows();
}

bool StatusLogView::canPaint() const
{
    return isVisible() && !window()->isMinimized();
}

bool StatusLogView::atEnd() const
{
    return verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

void StatusLogView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    if (parent != rootIndex())
        return;
    if (m_firstNewRow < 0) {
        // Judged before the scroll range grows: was the end of the log in view?
        m_firstNewRow = start;
        m_followEnd = atEnd();
    } else {
        m_firstNewRow = std::min(m_firstNewRow, start);
    }
    if (start == 0)
        emit editStateChanged();
    m_takeIn->request();
}

void StatusLogView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    if (parent != rootIndex())
        return;
    // The log lets its oldest lines go: the lines in view stay in view, the copy in progress
    // follows its lines, and new rows keep their place among the rest.
    const int removed = end - start + 1;
    const auto shifted = [&](int row) { return row > end ? row - removed : std::min(row, start); };
    m_selectionCopy->rowsRemoved(start, end);
    if (m_firstNewRow >= 0)
        m_firstNewRow = shifted(m_firstNewRow);
    const QSignalBlocker unmoved(verticalScrollBar()); // the same lines, at the same place
    verticalScrollBar()->setValue(shifted(topRow()));
    m_rowsRemoved = true;
    scheduleDelayedItemsLayout();
}

void StatusLogView::showNewestRows()
{
    m_followEnd = true;
    if (m_firstNewRow < 0)
        m_firstNewRow = rowCount();
    m_takeIn->request();
}

void StatusLogView::takeInNewRows()
{
    if (m_firstNewRow < 0 || !canPaint())
        return; // kept until the view can be seen again
    const int first = std::exchange(m_firstNewRow, -1);
    const bool follow = std::exchange(m_followEnd, false);
    m_takeIn->tookIn();
    emit rowsTakenIn();
    updateGeometries();
    // Scrolling moves what is drawn already (scrollContentsBy); what is left to paint is the
    // new rows that are in view.
    if (follow)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    const int rows = rowCount();
    if (first >= rows)
        return;
    const QRect area = rowRect(first).united(rowRect(rows - 1)).intersected(viewport()->rect());
    if (!area.isEmpty()) {
        viewport()->update(area);
        m_takeIn->timeNextPaint();
    }
}

void StatusLogView::showEvent(QShowEvent *event)
{
    QAbstractItemView::showEvent(event);
    // A minimised window shows nothing: watch the window this view is in for its restore.
    if (m_watchedWindow != window()) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        if (m_watchedWindow != this)
            m_watchedWindow->installEventFilter(this);
    }
    takeInNewRows();
}

bool StatusLogView::eventFilter(QObject *watched, QEvent *event)
{
    // Back from minimised: what came meanwhile was neither laid out nor painted.
    if (watched == m_watchedWindow && event->type() == QEvent::WindowStateChange && canPaint()) {
        takeInNewRows();
        viewport()->update();
    }
    return QAbstractItemView::eventFilter(watched, event);
}

QModelIndex StatusLogView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const int rows = rowCount();
    if (rows == 0)
        return {};
    const QModelIndex current = currentIndex();
    // Without a current line the keys start from the first line in view, where the reader is.
    int row = current.isValid() ? current.row() : std::min(firstShownRow(), rows - 1);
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
    if (!model() || !selectionModel() || rowCount() == 0)
        return;
    // The rectangle may reach above or below the viewport (Shift+click, a drag, Shift+arrow):
    // every row it spans counts.
    const QRect r = rect.normalized();
    const int first = rowAtY(r.top());
    const int last = rowAtY(r.bottom());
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

void StatusLogView::selectionChanged(const QItemSelection &selected,
                                     const QItemSelection &deselected)
{
    QAbstractItemView::selectionChanged(selected, deselected);
    emit editStateChanged();
}

void StatusLogView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QAbstractItemView::currentChanged(current, previous);
    // A screen reader reads out the line the keyboard moved to (the list's focusChild).
    if (QAccessible::isActive() && hasFocus() && current.isValid()) {
        const int child = current.row() - firstShownRow();
        if (child >= 0 && child < shownRowCount()) {
            QAccessibleEvent focus(this, QAccessible::Focus);
            focus.setChild(child);
            QAccessible::updateAccessibility(&focus);
        }
    }
}

bool StatusLogView::hasSelectedRows() const
{
    return selectionModel() && selectionModel()->hasSelection();
}

QString StatusLogView::selectedText() const
{
    if (!hasSelectedRows())
        return {};
    return m_selectionCopy->text(selectionModel()->selection());
}

void StatusLogView::copy()
{
    m_selectionCopy->stop();
    if (!hasSelectedRows())
        return;
    m_selectionCopy->start(selectionModel()->selection());
}

bool StatusLogView::event(QEvent *event)
{
    // Copy and Select All are the view's own keys while it has the focus.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key == QKeySequence::Copy || key == QKeySequence::SelectAll) {
            event->accept();
            return true;
        }
    }
    return QAbstractItemView::event(event);
}

void StatusLogView::keyPressEvent(QKeyEvent *event)
{
    if (event == QKeySequence::Copy) {
        copy();
        event->accept();
        return;
    }
    const QModelIndex before = currentIndex();
    QAbstractItemView::keyPressEvent(event);
    // Home and End show their line even when it was current already (out of view).
    if ((event->key() == Qt::Key_Home || event->key() == Qt::Key_End) && currentIndex() == before
        && before.isValid())
        scrollTo(before);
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
    if (!canPaint())
        return; // painted in full when it shows again
    if (std::abs(dy) < fullyVisibleRows())
        viewport()->scroll(dx, dy * m_rowHeight);
    else
        viewport()->update();
}

void StatusLogView::paintEvent(QPaintEvent *event)
{
    const int rows = rowCount();
    if (rows == 0)
        return;
    if (!m_linePainter)
        m_linePainter = std::make_unique<LogLinePainter>(font());
    QElapsedTimer paintTime;
    paintTime.start();
    const bool timed = m_takeIn->takeTimedPaint();
    QPainter painter(viewport());
    const QPalette::ColorGroup group = !isEnabled() ? QPalette::Disabled
        : isActiveWindow()                          ? QPalette::Active
                                                    : QPalette::Inactive;
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    const QModelIndex current = currentIndex();
    // Row by row of what needs painting: after a scroll that is only the rows that came into
    // view, not the rows between them and anything else that changed.
    int painted = -1;
    for (const QRect &area : event->region()) {
        const int first = std::max(painted + 1, topRow() + std::max(0, area.top()) / m_rowHeight);
        const int last = std::min(rows - 1, topRow() + std::max(0, area.bottom()) / m_rowHeight);
        for (int row = first; row <= last; ++row) {
            const QModelIndex index = model()->index(row, 0, rootIndex());
            const QRect rect = rowRect(row);
            const bool selected = selectionModel() && selectionModel()->isSelected(index);
            if (selected)
                painter.fillRect(rect, palette().brush(group, QPalette::Highlight));
            painter.setPen(
                palette().color(group, selected ? QPalette::HighlightedText : QPalette::Text));
            m_linePainter->draw(painter, rect.adjusted(margin, 0, -margin, 0),
                                model()->data(index).toString());
            if (index == current && hasFocus()) {
                QStyleOptionFocusRect focus;
                focus.initFrom(this);
                focus.rect = rect;
                focus.backgroundColor
                    = palette().color(group, selected ? QPalette::Highlight : QPalette::Base);
                style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
            }
            painted = row;
        }
    }
    if (timed)
        m_takeIn->paintTook(paintTime.nsecsElapsed());
}

void StatusLogView::changeEvent(QEvent *event)
{
    QAbstractItemView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        m_linePainter.reset();
        measureRowHeight();
        m_fullLayout = true;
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
