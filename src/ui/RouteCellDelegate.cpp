/*
 * Gives a cell a second line when its index holds text under kShapeTextRole, and leaves the cell
 * to QStyledItemDelegate when that text is empty. Both sizeHint() and paint() take the extra
 * height from one helper, so the room asked for matches the room drawn in. Painting goes back to
 * front: the panel over the whole cell, the standard item in the upper part, then the shape text.
 */
#include "RouteCellDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

namespace zonvira {

namespace {

int shapeLineHeight(const QStyleOptionViewItem &option)
{
    return option.fontMetrics.height() + 2;
}

} // namespace

QSize RouteCellDelegate::sizeHint(const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (!index.data(kShapeTextRole).toString().isEmpty())
        size.rheight() += shapeLineHeight(option);
    return size;
}

void RouteCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const
{
    const QString shape = index.data(kShapeTextRole).toString();
    if (shape.isEmpty()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The name with its box on the first line, the selection behind both lines.
    QStyleOptionViewItem top = option;
    initStyleOption(&top, index);
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    QStyleOptionViewItem background = top;
    background.text.clear();
    background.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);
    top.rect.setHeight(option.rect.height() - shapeLineHeight(option));
    // The panel already covers the full cell; a brush or selected state left here would paint it
    // again behind the first line.
    top.backgroundBrush = Qt::NoBrush;
    top.state &= ~QStyle::State_Selected;
    // With the selected state gone the style picks the Text colour, so that entry has to carry the
    // highlighted one.
    if (option.state & QStyle::State_Selected)
        top.palette.setBrush(QPalette::Text, option.palette.brush(QPalette::HighlightedText));
    style->drawControl(QStyle::CE_ItemViewItem, &top, painter, widget);

    // The shape under the name, where the name's text begins.
    const QRect nameText = style->subElementRect(QStyle::SE_ItemViewItemText, &top, widget);
    // In a cell 40 high at y 0 with a font height of 16, this line is 18 high: the name takes 0 to
    // 21 and the shape starts at 22.
    QRect line(nameText.left(), top.rect.bottom() + 1, option.rect.right() - nameText.left() - 2,
               shapeLineHeight(option));
    painter->save();
    const bool selected = option.state & QStyle::State_Selected;
    QColor colour = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    if (!selected)
        colour = index.data(Qt::ForegroundRole).isValid()
            ? index.data(Qt::ForegroundRole).value<QBrush>().color()
            : option.palette.color(QPalette::PlaceholderText).darker(130);
    painter->setPen(colour);
    painter->drawText(line, Qt::AlignLeft | Qt::AlignTop,
                      option.fontMetrics.elidedText(shape, Qt::ElideRight, line.width()));
    painter->restore();
}

} // namespace zonvira
