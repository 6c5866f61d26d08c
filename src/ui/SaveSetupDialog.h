#pragma once

#include <QDialog>
#include <QString>

#include <optional>

class QLineEdit;
class QSpinBox;

namespace zonvira {

// Asks the name a setup is saved under and, if it is to have one, the program number 1..128 a
// footswitch selects it by. OK takes a name only when it can be a setup's (SetupStore's rules);
// otherwise a message says why, and the dialog stays open.
class SaveSetupDialog : public QDialog
{
    Q_OBJECT

public:
    SaveSetupDialog(const QString &name, std::optional<int> program, QWidget *parent = nullptr);
    ~SaveSetupDialog() override;

    // What the fields held when OK took them (the name without blanks around it).
    QString name() const { return m_name; }
    std::optional<int> program() const { return m_program; }

    QLineEdit *nameField() const { return m_nameField; }
    // 0 is shown as "None": no program number.
    QSpinBox *programField() const { return m_programField; }

    void accept() override;

private:
    QString m_name;
    std::optional<int> m_program;
    QLineEdit *m_nameField = nullptr;
    QSpinBox *m_programField = nullptr;
};

} // namespace zonvira
