/*
 * Keeps controls over fixed rectangles of the content area: place() records each one, and
 * relayout() recomputes their geometry whenever the page is moved, resized or shown.
 */
#include "TabPage.h"

namespace zonvira {

TabPage::TabPage(QWidget *content, QWidget *parent)
    : QWidget(parent)
    , m_content(content)
{
}

void TabPage::place(QWidget *control, const QRect &inContent)
{
    for (auto &[widget, rect] : m_placed) {
        if (widget == control) {
            rect = inContent;
            relayout();
            return;
        }
    }
    control->setParent(this);
    m_placed.emplace_back(control, inContent);
    relayout();
}

std::optional<QRect> TabPage::placement(const QWidget *control) const
{
    for (const auto &[widget, rect] : m_placed) {
        if (widget == control)
            return rect;
    }
    return std::nullopt;
}

void TabPage::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    relayout();
}

void TabPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void TabPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    relayout();
}

void TabPage::relayout()
{
    if (!m_content)
        return;
    // The content must be an ancestor of this page. With the page at (10, 40) in it, a control for
    // (15, 60) goes to (5, 20) here.
    const QPoint origin = mapTo(m_content, QPoint(0, 0));
    for (const auto &[widget, rect] : m_placed) {
        // Null once the control is deleted; its entry stays behind.
        if (widget)
            widget->setGeometry(rect.translated(-origin));
    }
}

} // namespace zonvira
