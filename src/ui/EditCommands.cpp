/*
 * Keeps each edit action enabled only while it would do something for the focused widget, and runs
 * it on that widget. applies is the one rule for both: refresh enables the actions by it and
 * carryOut tests it again before acting. follow moves the signal connections to the newly focused
 * widget, and that widget's changes, like those of the clipboard, lead back to refresh. The
 * actions are indexed by Command value, so the array passed in must be in the enum's order.
 */
#include "EditCommands.h"

#include "StatusLogView.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>

namespace zonvira {

namespace {

bool clipboardHasText()
{
    // Asks for the formats on offer, not for the text itself.
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasText();
}

bool fieldApplies(EditCommands::Command command, const QLineEdit *field)
{
    const bool editable = !field->isReadOnly() && field->isEnabled();
    // A password field never gives its text away.
    const bool readable = field->echoMode() == QLineEdit::Normal;
    const bool selection = field->hasSelectedText();
    switch (command) {
    case EditCommands::Undo:
        return editable && field->isUndoAvailable();
    case EditCommands::Cut:
        return editable && readable && selection;
    case EditCommands::Copy:
        return readable && selection;
    case EditCommands::Paste:
        return editable && clipboardHasText();
    case EditCommands::Delete:
        // Unlike Cut, this does not ask for a readable field, since deleting puts no text on the
        // clipboard.
        return editable && selection;
    case EditCommands::SelectAll:
        // Selecting neither changes nor reveals text, so read-only and password fields allow it
        // too.
        return !field->text().isEmpty();
    }
    return false;
}

bool logApplies(EditCommands::Command command, const StatusLogView *log)
{
    switch (command) {
    case EditCommands::Copy:
        return log->hasSelectedRows();
    case EditCommands::SelectAll:
        // Rows are counted under the view's root index, the part of the model it shows.
        return log->model() && log->model()->rowCount(log->rootIndex()) > 0;
    default:
        return false; // the log cannot be edited
    }
}

} // namespace

bool EditCommands::applies(Command command, const QWidget *focus)
{
    if (const auto *field = qobject_cast<const QLineEdit *>(focus))
        return fieldApplies(command, field);
    if (const auto *log = qobject_cast<const StatusLogView *>(focus))
        return logApplies(command, log);
    // Null and widgets of other kinds end here, which turns every command off.
    return false;
}

void EditCommands::carryOut(Command command, QWidget *focus)
{
    // The state may have changed since the actions were last refreshed, so the test is repeated;
    // it also stops a null focus.
    if (!applies(command, focus))
        return;
    if (auto *field = qobject_cast<QLineEdit *>(focus)) {
        switch (command) {
        case Undo:
            field->undo();
            break;
        case Cut:
            field->cut();
            break;
        case Copy:
            field->copy();
            break;
        case Paste:
            field->paste();
            break;
        case Delete:
            field->del(); // with a selection: removes the selection and nothing more
            break;
        case SelectAll:
            field->selectAll();
            break;
        }
    } else if (auto *log = qobject_cast<StatusLogView *>(focus)) {
        // For a log, applies lets only these two commands through, so no others need a branch.
        if (command == Copy)
            log->copy();
        else if (command == SelectAll)
            log->selectAll();
    }
}

EditCommands::EditCommands(const std::array<QAction *, kCount> &items, QObject *parent)
    : QObject(parent)
    , m_items(items)
{
    for (int c = 0; c < kCount; ++c) {
        const auto command = static_cast<Command>(c);
        // The focus widget is looked up when the action fires, not when it is connected, so the
        // command acts on whatever has the focus then.
        connect(m_items[static_cast<std::size_t>(c)], &QAction::triggered, this,
                [command] { carryOut(command, QApplication::focusWidget()); });
    }
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget *, QWidget *now) { follow(now); });
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &EditCommands::refresh);
    // A widget may have had the focus before the connection above was made, so the first state is
    // fetched directly.
    follow(QApplication::focusWidget());
}

void EditCommands::follow(QWidget *focus)
{
    if (focus != m_followed) {
        // Without this, a widget that lost the focus would go on causing refreshes. Disconnecting
        // an empty or already broken connection does nothing, so the second slot, which a log
        // leaves unused, needs no check.
        for (QMetaObject::Connection &connection : m_followConnections)
            disconnect(connection);
        m_followed = focus;
        if (auto *field = qobject_cast<QLineEdit *>(focus)) {
            m_followConnections[0]
                = connect(field, &QLineEdit::selectionChanged, this, &EditCommands::refresh);
            m_followConnections[1]
                = connect(field, &QLineEdit::textChanged, this, &EditCommands::refresh);
        } else if (auto *log = qobject_cast<StatusLogView *>(focus)) {
            m_followConnections[0]
                = connect(log, &StatusLogView::editStateChanged, this, &EditCommands::refresh);
        }
    }
    refresh();
}

void EditCommands::refresh()
{
    const QWidget *focus = m_followed;
    for (int c = 0; c < kCount; ++c)
        m_items[static_cast<std::size_t>(c)]->setEnabled(applies(static_cast<Command>(c), focus));
}

} // namespace zonvira
