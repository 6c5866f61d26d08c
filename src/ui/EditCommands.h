#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <array>

class QAction;
class QWidget;

namespace zonvira {

// The Edit menu's commands, carried out on the control that has the keyboard focus: a text
// field (the Ch and Note fields, the editor of a channel cell) or the status log. Each item is
// enabled only where its command applies there, and kept so as the focus, the selection, the
// text and the clipboard change.
class EditCommands : public QObject
{
    Q_OBJECT

public:
    enum Command { Undo, Cut, Copy, Paste, Delete, SelectAll };
    static constexpr int kCount = SelectAll + 1;

    // Whether `command` applies to `focus` (nullptr: nothing has the focus).
    static bool applies(Command command, const QWidget *focus);
    // Carries `command` out on `focus`, where it applies; otherwise nothing happens.
    static void carryOut(Command command, QWidget *focus);

    // Binds the menu items, in the order of Command, to the focused control. `parent` owns this.
    EditCommands(const std::array<QAction *, kCount> &items, QObject *parent);

    // Sets each item's enabled state for the control that has the focus now.
    void refresh();

private:
    void follow(QWidget *focus);

    std::array<QAction *, kCount> m_items;
    QPointer<QWidget> m_followed;
    std::array<QMetaObject::Connection, 2> m_followConnections;
};

} // namespace zonvira
