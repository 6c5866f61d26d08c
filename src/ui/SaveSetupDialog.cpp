/*
 * Builds a small form with a name and a program number, and holds the accepted values in members
 * apart from the fields. The members start as the constructor's arguments and change only in
 * accept(), once the name has passed SetupStore's check. After Cancel they still hold the starting
 * values, so the dialog's result tells whether anything was accepted.
 */
#include "SaveSetupDialog.h"
#include "PlainMessageBox.h"

#include "prefs/Setup.h"
#include "prefs/SetupStore.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace zonvira {

SaveSetupDialog::SaveSetupDialog(const QString &name, std::optional<int> program, QWidget *parent)
    : QDialog(parent)
    , m_name(name)
    , m_program(program)
{
    setObjectName(QStringLiteral("SaveSetupDialog"));
    setWindowTitle(QStringLiteral("Save Setup As"));

    auto *intro = new QLabel(QStringLiteral("The inputs ticked now, with their channels and "
                                            "shapes, the output and the clock source:"),
                             this);
    intro->setWordWrap(true);

    m_nameField = new QLineEdit(name, this);
    m_nameField->setObjectName(QStringLiteral("TextFieldSetupName"));
    m_nameField->setAccessibleName(QStringLiteral("Setup name"));
    m_nameField->setToolTip(QStringLiteral("Such as Verse or Chorus; a setup of this name is "
                                           "replaced"));
    m_programField = new QSpinBox(this);
    m_programField->setObjectName(QStringLiteral("SpinBoxSetupProgram"));
    m_programField->setAccessibleName(QStringLiteral("Program number"));
    m_programField->setRange(0, Setup::kMaxProgram);
    // The special text stands in for the minimum, so 0 reads as "None" and a missing program maps
    // to it below.
    m_programField->setSpecialValueText(QStringLiteral("None"));
    m_programField->setValue(program.value_or(0));
    m_programField->setToolTip(
        QStringLiteral("A Program Change with this number (as a synth counts it, from 1) on the "
                       "input that switches setups selects this setup during a run"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("&Name:"), m_nameField);
    form->addRow(QStringLiteral("&Program:"), m_programField);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &SaveSetupDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SaveSetupDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // Selected and focused, the proposed name is replaced by the first character typed.
    m_nameField->selectAll();
    m_nameField->setFocus(Qt::OtherFocusReason);
}

SaveSetupDialog::~SaveSetupDialog() = default;

void SaveSetupDialog::accept()
{
    // Trimmed before the check, so a name of blanks only is judged as an empty one.
    const QString name = m_nameField->text().trimmed();
    if (const SetupStore::NameProblem problem = SetupStore::nameProblem(name);
        problem != SetupStore::NameProblem::None) {
        warnPlainly(this, windowTitle(),
                    QStringLiteral("The setup cannot be saved under this name: %1.")
                        .arg(SetupStore::nameProblemText(problem)));
        m_nameField->setFocus(Qt::OtherFocusReason);
        // Returning without QDialog::accept() keeps the dialog open, with both members untouched.
        return;
    }
    // Makes the spin box take in text still being typed before its value is read.
    m_programField->interpretText();
    m_name = name;
    // The reverse of the constructor's mapping: 0 becomes no program, 5 stays 5.
    m_program
        = m_programField->value() == 0 ? std::nullopt : std::optional<int>(m_programField->value());
    QDialog::accept();
}

} // namespace zonvira
