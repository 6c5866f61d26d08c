#pragma once

#include <QStyledItemDelegate>

namespace zonvira {

// Draws an input row's name cell: the route's name beside its check box and, where the route
// has a shape, the shape in short on a second line below the name, in a quieter colour, cut
// short at the cell's end (the cell's tooltip holds it whole).
class RouteCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // The role of the name cell that holds the shape's short text ("" for a plain route).
    static constexpr int kShapeTextRole = Qt::UserRole + 5;

    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
};

} // namespace zonvira
