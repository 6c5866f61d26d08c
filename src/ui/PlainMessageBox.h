#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

namespace zonvira {

// Message boxes whose text is shown as it is written: device and setup names come from other
// programs and from files, and are never taken as markup. As QMessageBox::question and
// QMessageBox::warning otherwise.
QMessageBox::StandardButton askPlainly(QWidget *parent, const QString &title, const QString &text);
void warnPlainly(QWidget *parent, const QString &title, const QString &text);

} // namespace zonvira
