#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

namespace zonvira {

// A page of the window's tab panel whose controls are placed in window coordinates (relative to
// the window's content area), wherever the tab panel puts the page itself.
class TabPage : public QWidget
{
    Q_OBJECT

public:
    TabPage(QWidget *content, QWidget *parent = nullptr);

    // Places `control` on this page so that it covers `inContent` of the content area.
    void place(QWidget *control, const QRect &inContent);
    // Where `control` was placed, or nothing for a control this page does not place.
    std::optional<QRect> placement(const QWidget *control) const;

protected:
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void relayout();

    QPointer<QWidget> m_content;
    std::vector<std::pair<QPointer<QWidget>, QRect>> m_placed;
};

} // namespace zonvira
