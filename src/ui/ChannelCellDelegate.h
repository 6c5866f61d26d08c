#pragma once

#include <QStyledItemDelegate>

namespace zonvira {

// Edits a channel cell in place and draws its left border. The text goes into the cell with
// every keystroke, so the list sees each change while the user types; cellEditFinished follows
// when the user finishes the edit.
class ChannelCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

signals:
    void cellEditFinished(int row, int column) const;
};

} // namespace zonvira
