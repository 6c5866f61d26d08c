/*
 * Presents the status log to assistive technology in two ways: as a list whose children are just
 * the rows now shown, and as a one-column table over all the rows. Both get their row items from
 * rowItem, which makes them on demand and keeps their ids by row in m_rows. Qt's accessibility
 * cache holds the items themselves, so they are removed through forgetRows or the trimming in
 * rowItem. An item stores only its view and row number and works out text, place and state when
 * asked, so it must check that both still exist.
 */
#include "StatusLogAccessible.h"

#include "StatusLogView.h"

#include <QItemSelectionModel>
#include <QWidget>

#include <algorithm>

namespace zonvira {

namespace {

// Lists of selected rows handed to assistive technology stop here: a whole log may be selected.
constexpr int kListedRowsAtMost = 10'000;
// Row items kept before those out of view are let go.
constexpr int kKeptRowItems = 512;

// Qt offers a factory the object's class name and then those of its base classes. Null for any
// name but the view's own lets Qt go on looking.
QAccessibleInterface *makeInterface(const QString &className, QObject *object)
{
    if (className != QLatin1StringView(StatusLogView::staticMetaObject.className()))
        return nullptr;
    auto *view = qobject_cast<StatusLogView *>(object);
    return view ? new StatusLogAccessible(view) : nullptr;
}

// The shared range check: a missing model or a row outside 0..rowCount - 1 gives an invalid index,
// which the callers test instead of checking the row themselves.
QModelIndex rowIndexOf(const StatusLogView *view, int row)
{
    if (!view->model() || row < 0 || row >= view->model()->rowCount(view->rootIndex()))
        return {};
    return view->model()->index(row, 0, view->rootIndex());
}

} // namespace

StatusLogAccessible::StatusLogAccessible(StatusLogView *view)
    : QAccessibleWidget(view, QAccessible::List)
{
}

StatusLogAccessible::~StatusLogAccessible()
{
    // Registered items stay in Qt's cache until they are deleted by id, so they would outlast this
    // object otherwise.
    forgetRows();
}

void StatusLogAccessible::install()
{
    // The static's initializer runs once, so repeated calls do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(&makeInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

StatusLogView *StatusLogAccessible::view() const
{
    return static_cast<StatusLogView *>(widget());
}

void StatusLogAccessible::forgetRows() const
{
    for (const QAccessible::Id id : std::as_const(m_rows))
        QAccessible::deleteAccessibleInterface(id);
    m_rows.clear();
}

QAccessibleInterface *StatusLogAccessible::rowItem(int row) const
{
    // Checked before the lookup, so no item is made or handed out for a row the model does not
    // have.
    if (!rowIndexOf(view(), row).isValid())
        return nullptr;
    if (const auto it = m_rows.constFind(row); it != m_rows.cend())
        return QAccessible::accessibleInterface(*it);
    if (m_rows.size() >= kKeptRowItems) {
        // Let go of the items out of view; assistive technology asks again when it needs them.
        const int first = view()->firstShownRow();
        // The last shown row, inclusive: first 100 with 20 rows shown gives 119, so the item of
        // row 99 goes and that of row 119 stays.
        const int last = first + view()->shownRowCount() - 1;
        for (auto it = m_rows.begin(); it != m_rows.end();) {
            if (it.key() < first || it.key() > last) {
                QAccessible::deleteAccessibleInterface(it.value());
                // erase returns the next entry, so the iterator is stepped only in the other
                // branch.
                it = m_rows.erase(it);
            } else {
                ++it;
            }
        }
    }
    auto *item = new StatusLogRowAccessible(view(), row);
    m_rows.insert(row, QAccessible::registerAccessibleInterface(item));
    return item;
}

int StatusLogAccessible::childCount() const
{
    return view()->shownRowCount();
}

// Child numbers count from the first shown row: with row 40 on top, child 3 is row 43. The same
// number names another row after scrolling.
QAccessibleInterface *StatusLogAccessible::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    return rowItem(view()->firstShownRow() + index);
}

// The reverse of child: with row 40 on top, row 43 gives 3, while row 39 gives -1 because it is
// out of view. An item belonging to another view also gives -1.
int StatusLogAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    const auto *cell = dynamic_cast<const StatusLogRowAccessible *>(child);
    if (!cell || cell->parent() != this)
        return -1;
    const int index = cell->rowIndex() - view()->firstShownRow();
    return index >= 0 && index < childCount() ? index : -1;
}

QAccessibleInterface *StatusLogAccessible::childAt(int x, int y) const
{
    // The point arrives in screen coordinates, while indexAt and the viewport's rect use the
    // viewport's own.
    const QPoint at = view()->viewport()->mapFromGlobal(QPoint(x, y));
    const QModelIndex index = view()->indexAt(at);
    return index.isValid() && view()->viewport()->rect().contains(at) ? rowItem(index.row())
                                                                      : nullptr;
}

QAccessibleInterface *StatusLogAccessible::focusChild() const
{
    const QModelIndex current = view()->currentIndex();
    if (view()->hasFocus() && current.isValid())
        return rowItem(current.row());
    return nullptr;
}

void *StatusLogAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The cast to the exact base has to come before the conversion to void *, because with several
    // bases their addresses within the object can differ.
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessibleInterface *StatusLogAccessible::cellAt(int row, int column) const
{
    return column == 0 ? rowItem(row) : nullptr;
}

int StatusLogAccessible::rowCount() const
{
    // Counts the whole log, unlike childCount, which counts the rows shown.
    const StatusLogView *v = view();
    return v->model() ? v->model()->rowCount(v->rootIndex()) : 0;
}

int StatusLogAccessible::selectedRowCount() const
{
    const QItemSelectionModel *selection = view()->selectionModel();
    if (!selection)
        return 0;
    // Counted from the ranges, not row by row.
    qint64 count = 0;
    for (const QItemSelectionRange &range : selection->selection())
        count += range.height();
    // Rows 10..19 add 10 at one step, however long the range. The sum is 64-bit and is capped at
    // the row count before it is narrowed to int.
    return static_cast<int>(std::min<qint64>(count, rowCount()));
}

QList<int> StatusLogAccessible::selectedRows() const
{
    QList<int> rows;
    const QItemSelectionModel *selection = view()->selectionModel();
    if (!selection)
        return rows;
    for (const QItemSelectionRange &range : selection->selection()) {
        // The limit is tested before each append, so one huge range cannot run past it.
        for (int row = range.top(); row <= range.bottom() && rows.size() < kListedRowsAtMost; ++row)
            rows.append(row);
    }
    // Ranges come in no promised order, and unique removes only neighbouring duplicates, so the
    // sort must come first.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

QList<QAccessibleInterface *> StatusLogAccessible::selectedCells() const
{
    QList<QAccessibleInterface *> cells;
    for (const int row : selectedRows())
        cells.append(rowItem(row));
    return cells;
}

bool StatusLogAccessible::isRowSelected(int row) const
{
    const QModelIndex index = rowIndexOf(view(), row);
    return index.isValid() && view()->selectionModel()
        && view()->selectionModel()->isSelected(index);
}

bool StatusLogAccessible::selectRow(int row)
{
    return changeRowSelection(row, QItemSelectionModel::Select);
}

bool StatusLogAccessible::unselectRow(int row)
{
    return changeRowSelection(row, QItemSelectionModel::Deselect);
}

bool StatusLogAccessible::changeRowSelection(int row, QItemSelectionModel::SelectionFlag change)
{
    const QModelIndex index = rowIndexOf(view(), row);
    if (!index.isValid() || !view()->selectionModel())
        return false;
    // Select and Deselect without Clear change this row alone: selecting row 5 while row 3 is
    // selected leaves both selected. True means the request was passed on, even if the row was
    // already in that state.
    view()->selectionModel()->select(index, change | QItemSelectionModel::Rows);
    return true;
}

void StatusLogAccessible::modelChange(QAccessibleTableModelChangeEvent *event)
{
    // The log only grows at its end or empties: items of rows that exist stay right.
    if (event->modelChangeType() != QAccessibleTableModelChangeEvent::RowsInserted)
        forgetRows();
}

StatusLogRowAccessible::StatusLogRowAccessible(StatusLogView *view, int row)
    : m_view(view)
    , m_row(row)
{
}

bool StatusLogRowAccessible::isValid() const
{
    // An item can outlive its row: once the log is emptied, the item for row 12 still exists but
    // is no longer valid.
    return m_view && rowIndexOf(m_view, m_row).isValid();
}

QWindow *StatusLogRowAccessible::window() const
{
    // windowHandle is null until the top-level widget has a native window.
    return m_view ? m_view->window()->windowHandle() : nullptr;
}

QAccessibleInterface *StatusLogRowAccessible::parent() const
{
    // Qt returns the interface it has cached for the view, which is why indexOfChild can compare
    // it with this.
    return m_view ? QAccessible::queryAccessibleInterface(m_view.data()) : nullptr;
}

QString StatusLogRowAccessible::text(QAccessible::Text t) const
{
    // The line serves as both name and value; other kinds of text are empty.
    if (!m_view || (t != QAccessible::Name && t != QAccessible::Value))
        return {};
    return m_view->lineAt(m_row);
}

QRect StatusLogRowAccessible::rect() const
{
    if (!isValid())
        return {};
    // visualRect answers in viewport coordinates, so the corner is mapped to the screen while the
    // size stays as it is.
    const QRect inView = m_view->visualRect(rowIndexOf(m_view, m_row));
    return QRect(m_view->viewport()->mapToGlobal(inView.topLeft()), inView.size());
}

QAccessible::State StatusLogRowAccessible::state() const
{
    QAccessible::State state;
    if (!isValid()) {
        state.invalid = true;
        // An item without a row reports nothing but invalid; the code below relies on a living
        // view.
        return state;
    }
    state.selectable = true;
    state.multiSelectable = true;
    state.extSelectable = true;
    state.focusable = true;
    state.readOnly = true;
    state.selected = isSelected();
    state.focused = m_view->hasFocus() && m_view->currentIndex().row() == m_row;
    const int first = m_view->firstShownRow();
    // With row 40 on top and 20 rows shown, rows 40..59 count as visible and row 60 does not. A
    // hidden view makes all its rows invisible.
    if (m_row < first || m_row >= first + m_view->shownRowCount() || !m_view->isVisible()) {
        state.invisible = true;
        state.offscreen = true;
    }
    return state;
}

void *StatusLogRowAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableCellInterface)
        return static_cast<QAccessibleTableCellInterface *>(this);
    return nullptr;
}

bool StatusLogRowAccessible::isSelected() const
{
    const QModelIndex index = m_view ? rowIndexOf(m_view, m_row) : QModelIndex();
    return index.isValid() && m_view->selectionModel()
        && m_view->selectionModel()->isSelected(index);
}

} // namespace zonvira
