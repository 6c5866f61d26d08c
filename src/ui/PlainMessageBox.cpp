/*
 * Both functions build a modal box through one helper, which forces its text to plain format and
 * returns the button that closed it.
 */
#include "PlainMessageBox.h"

namespace zonvira {

namespace {

QMessageBox::StandardButton shown(QMessageBox::Icon icon, QWidget *parent, const QString &title,
                                  const QString &text, QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, title, text, buttons, parent);
    // Left at Qt::AutoText, the box would guess the format and could render a name that looks like
    // HTML.
    box.setTextFormat(Qt::PlainText);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

} // namespace

QMessageBox::StandardButton askPlainly(QWidget *parent, const QString &title, const QString &text)
{
    return shown(QMessageBox::Question, parent, title, text, QMessageBox::Yes | QMessageBox::No);
}

void warnPlainly(QWidget *parent, const QString &title, const QString &text)
{
    shown(QMessageBox::Warning, parent, title, text, QMessageBox::Ok);
}

} // namespace zonvira
