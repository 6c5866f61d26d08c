#include "DeviceList.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>

namespace zonvira {

DeviceList::DeviceList(int columns, QWidget *parent)
    : QTableWidget(parent)
{
    setColumnCount(columns);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    // The columns after the name have widths of their own: column 1 a channel's, others what
    // their owner gives them.
    for (int column = 1; column < columns; ++column)
        horizontalHeader()->setSectionResizeMode(column, QHeaderView::Fixed);
    if (columns >= 2)
        horizontalHeader()->resizeSection(1, 30);
    // A name too long for the list keeps its beginning and its end.
    setTextElideMode(Qt::ElideMiddle);
    setShowGrid(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWordWrap(false);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                    | QAbstractItemView::EditKeyPressed);
    // Tab leaves the list; inside it the arrow keys move.
    setTabKeyNavigation(false);

    connect(model(), &QAbstractItemModel::rowsInserted, this,
            &DeviceList::describeForScreenReaders);
    connect(model(), &QAbstractItemModel::rowsRemoved, this, &DeviceList::describeForScreenReaders);
    connect(model(), &QAbstractItemModel::modelReset, this, &DeviceList::describeForScreenReaders);
}

DeviceList::~DeviceList()
{
    // The table's model goes with the QWidget part, after this part: its last signals must not
    // reach a list that is no longer one.
    disconnect(model(), nullptr, this, nullptr);
}

void DeviceList::setPlaceholderText(const QString &text)
{
    m_placeholder = text;
    describeForScreenReaders();
    viewport()->update();
}

void DeviceList::describeForScreenReaders()
{
    // A screen reader reads out the text that an empty list shows.
    setAccessibleDescription(rowCount() == 0 ? m_placeholder : QString());
}

bool DeviceList::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    // Every tick and edit, by mouse or key, comes through here.
    return !m_readOnly && QTableWidget::edit(index, trigger, event);
}

void DeviceList::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    bool opens = event->button() == Qt::LeftButton && index.isValid()
        && !(index.flags() & Qt::ItemIsEditable);
    if (opens && index.data(Qt::CheckStateRole).isValid()) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.rect = visualRect(index);
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        const QRect box
            = style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
        opens = !box.contains(event->position().toPoint());
    }
    QTableWidget::mouseDoubleClickEvent(event);
    if (opens)
        emit rowOpened(index.row());
}

void DeviceList::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && event->modifiers() == Qt::NoModifier && state() != EditingState
        && currentIndex().isValid()) {
        event->accept();
        emit rowOpened(currentIndex().row());
        return;
    }
    if (m_readOnly && event->key() == Qt::Key_Space) {
        event->accept(); // the ticks stay as they are
        return;
    }
    // Space ticks the current row from any of its cells; the change reaches the list's handler
    // just as a click on the box does. Held down, it ticks once.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier
        && state() != EditingState) {
        const QModelIndex current = currentIndex();
        QTableWidgetItem *box = current.isValid() ? item(current.row(), 0) : nullptr;
        if (box && (box->flags() & Qt::ItemIsUserCheckable) && (box->flags() & Qt::ItemIsEnabled)) {
            if (!event->isAutoRepeat())
                box->setCheckState(box->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
            event->accept();
            return;
        }
    }
    QTableWidget::keyPressEvent(event);
}

void DeviceList::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Tab in a channel cell being edited finishes the edit and moves on to the next control,
    // not to the next cell.
    const bool next = hint == QAbstractItemDelegate::EditNextItem;
    const bool previous = hint == QAbstractItemDelegate::EditPreviousItem;
    QTableWidget::closeEditor(editor, next || previous ? QAbstractItemDelegate::NoHint : hint);
    if (next || previous)
        focusNextPrevChild(next);
}

void DeviceList::paintEvent(QPaintEvent *event)
{
    QTableWidget::paintEvent(event);
    if (rowCount() > 0 || m_placeholder.isEmpty())
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const QRect area = viewport()->rect().adjusted(6, 6, -6, -6);
    painter.drawText(area, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_placeholder);
}

} // namespace zonvira
