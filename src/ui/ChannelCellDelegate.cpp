/*
 * Turns the stock line edit into one that commits while the user types. The editor's textEdited
 * signal raises commitData, the view writes the text to the model, and the changed cell comes back
 * through setEditorData, which leaves equal text alone.
 */
#include "ChannelCellDelegate.h"

#include <QLineEdit>
#include <QPainter>

namespace zonvira {

QWidget *ChannelCellDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                           const QModelIndex &index) const
{
    QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
    auto *lineEdit = qobject_cast<QLineEdit *>(editor);
    if (!lineEdit)
        return editor;
    lineEdit->setFrame(false);
    auto *self = const_cast<ChannelCellDelegate *>(this);
    // textEdited fires for the user's changes but not for setText, so filling the editor from the
    // cell never commits in turn. The cast above is needed because commitData is a non-const
    // signal.
    connect(lineEdit, &QLineEdit::textEdited, self,
            [self, lineEdit] { emit self->commitData(lineEdit); });
    return editor;
}

void ChannelCellDelegate::destroyEditor(QWidget *editor, const QModelIndex &index) const
{
    // An index that is no longer valid gives row -1, and then no signal is sent.
    const int row = index.row();
    const int column = index.column();
    QStyledItemDelegate::destroyEditor(editor, index);
    if (row >= 0)
        emit cellEditFinished(row, column);
}

void ChannelCellDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // Each keystroke comes back from the cell; setting the same text again would wipe the
    // editor's undo history.
    auto *lineEdit = qobject_cast<QLineEdit *>(editor);
    if (lineEdit && lineEdit->text() == index.data(Qt::EditRole).toString())
        return;
    QStyledItemDelegate::setEditorData(editor, index);
}

void ChannelCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    // The base paints first, so the cell's background cannot cover the border.
    QStyledItemDelegate::paint(painter, option, index);
    painter->save();
    painter->setPen(option.palette.color(QPalette::Mid));
    painter->drawLine(option.rect.topLeft(), option.rect.bottomLeft());
    painter->restore();
}

} // namespace zonvira
