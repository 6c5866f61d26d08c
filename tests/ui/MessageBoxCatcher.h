#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

#include <utility>

// Answers every modal message box that opens while it lives, keeping the texts it saw, so that
// code which shows one does not block the test: in turn with the buttons given, then (or without
// any given) with OK, or by accepting a box that has none.
class MessageBoxCatcher
{
public:
    explicit MessageBoxCatcher(QList<QMessageBox::StandardButton> answers = {})
        : m_answers(std::move(answers))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            m_texts.append(box->text());
            const QMessageBox::StandardButton answer
                = m_answers.isEmpty() ? QMessageBox::Ok : m_answers.takeFirst();
            if (QAbstractButton *button = box->button(answer))
                button->click();
            else
                box->accept();
        });
        m_timer.start(10);
    }

    const QStringList &texts() const { return m_texts; }

private:
    QTimer m_timer;
    QList<QMessageBox::StandardButton> m_answers;
    QStringList m_texts;
};
