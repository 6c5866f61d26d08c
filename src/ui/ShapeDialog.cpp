/*
 * Builds the dialog that edits one route's shape and turns its fields back into a RouteShape. The
 * constructor creates the widgets, connects them and then loads the given shape through showShape,
 * which also serves the Pass Everything button. Edits stay in the widgets until OK: accept asks
 * fieldsShape to read them, and only a complete, valid result replaces m_shape. Cancel therefore
 * leaves the shape as it was, even after Pass Everything was pressed.
 */
#include "ShapeDialog.h"
#include "PlainMessageBox.h"

#include "engine/ShapeText.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace zonvira {

namespace {

// How each kind reads beside its box, in the order of MessageKind.
constexpr std::array<const char *, kMessageKinds> kKindCaptions{
    "Notes",
    "Aftertouch (poly and channel pressure)",
    "Control change (cc, pedals)",
    "Program change",
    "Pitch bend",
    "SysEx",
    "Clock (0xF8)",
    "Transport (Start, Continue, Stop, Song Position, Song Select)",
    "Active Sensing (0xFE)",
};

QLineEdit *keyField(QWidget *parent, const char *name, const QString &accessibleName)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setAccessibleName(accessibleName);
    field->setToolTip(QStringLiteral("A key 0..127, or a note name such as C4 (60), F#2 or Bb3"));
    field->setMaxLength(8);
    return field;
}

// A key field with the name of the note it holds beside it.
QWidget *keyRow(QLineEdit *field, QLabel *noteName)
{
    // Made without a parent: the form layout it is added to hands it to the dialog, and the layout
    // inside it makes the field and the label its children.
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(field);
    layout->addWidget(noteName, 1);
    return row;
}

} // namespace

ShapeDialog::ShapeDialog(const QString &routeLabel, const RouteShape &shape, QWidget *parent)
    : QDialog(parent)
    , m_shape(shape)
{
    setObjectName(QStringLiteral("ShapeDialog"));
    setWindowTitle(QStringLiteral("Shape of %1").arg(routeLabel));

    auto *intro = new QLabel(QStringLiteral("What %1 passes on to the output:").arg(routeLabel));
    intro->setTextFormat(Qt::PlainText); // a device's name is never markup
    intro->setObjectName(QStringLiteral("LabelShapeIntro"));

    m_lowKey = keyField(this, "TextFieldLowKey", QStringLiteral("Lowest key"));
    m_highKey = keyField(this, "TextFieldHighKey", QStringLiteral("Highest key"));
    m_lowKeyName = new QLabel(this);
    m_highKeyName = new QLabel(this);
    // Both labels must exist by now, because showKeyNames writes the two of them whichever field
    // changed.
    connect(m_lowKey, &QLineEdit::textChanged, this, &ShapeDialog::showKeyNames);
    connect(m_highKey, &QLineEdit::textChanged, this, &ShapeDialog::showKeyNames);

    m_transpose = new QSpinBox(this);
    m_transpose->setObjectName(QStringLiteral("SpinBoxTranspose"));
    // The range has to be set before showShape sets a value: a QSpinBox starts at 0..99, so -12
    // would be clamped to 0.
    m_transpose->setRange(-RouteShape::kMaxTranspose, RouteShape::kMaxTranspose);
    m_transpose->setSuffix(QStringLiteral(" semitones"));
    m_transpose->setAccessibleName(QStringLiteral("Transpose"));
    m_transpose->setToolTip(QStringLiteral("12 is an octave up, -12 an octave down; a note moved "
                                           "past 0..127 is not sent"));
    m_velocity = new QSpinBox(this);
    m_velocity->setObjectName(QStringLiteral("SpinBoxVelocity"));
    m_velocity->setRange(RouteShape::kMinVelocityPercent, RouteShape::kMaxVelocityPercent);
    m_velocity->setSuffix(QStringLiteral(" %"));
    m_velocity->setAccessibleName(QStringLiteral("Velocity"));
    m_velocity->setToolTip(QStringLiteral("Each Note On's velocity times this, kept within "
                                          "1..127; 100 % sends it as played"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("&Lowest key:"), keyRow(m_lowKey, m_lowKeyName));
    form->addRow(QStringLiteral("&Highest key:"), keyRow(m_highKey, m_highKeyName));
    form->addRow(QStringLiteral("&Transpose:"), m_transpose);
    form->addRow(QStringLiteral("&Velocity:"), m_velocity);

    auto *dropGroup = new QGroupBox(QStringLiteral("Keep out of the output"), this);
    dropGroup->setObjectName(QStringLiteral("GroupDrop"));
    auto *grid = new QGridLayout(dropGroup);
    for (int k = 0; k < kMessageKinds; ++k) {
        auto *box
            = new QCheckBox(QLatin1String(kKindCaptions[static_cast<std::size_t>(k)]), dropGroup);
        box->setObjectName(QStringLiteral("CheckBoxDrop_%1").arg(kindName(MessageKind(k))));
        // Stored by the kind's number, the index that dropBox, showShape and fieldsShape use.
        m_drop[static_cast<std::size_t>(k)] = box;
        // Two columns; the long transport caption comes last, on a row of its own.
        const MessageKind kind{ static_cast<std::uint8_t>(k) };
        if (kind == MessageKind::Transport) {
            grid->addWidget(box, kMessageKinds / 2, 0, 1, 2);
            continue;
        }
        // Kinds after Transport move up one cell to close the gap it leaves. With nine kinds and
        // Transport at 7, kinds 0 to 6 keep their cells and kind 8 takes cell 7, which is row 3,
        // column 1; Transport then has row 4 to itself.
        const int cell = k < int(MessageKind::Transport) ? k : k - 1;
        grid->addWidget(box, cell / 2, cell % 2);
    }

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton *plain
        = buttons->addButton(QStringLiteral("Pass Everything"), QDialogButtonBox::ResetRole);
    plain->setObjectName(QStringLiteral("PushButtonPassEverything"));
    plain->setToolTip(QStringLiteral("Every key, as played, every kind of message"));
    // Buttons in a QDialog are auto-default, so with the focus here Enter would press this one;
    // turned off, Enter goes to the dialog's default button.
    plain->setAutoDefault(false);
    // A button with the reset role triggers neither accepted nor rejected, so it needs its own
    // connection.
    connect(plain, &QPushButton::clicked, this, [this] { showShape(RouteShape{}); });
    connect(buttons, &QDialogButtonBox::accepted, this, &ShapeDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ShapeDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(form);
    layout->addWidget(dropGroup);
    layout->addWidget(buttons);
    // Comes after the widgets and connections: it writes to every field and box, and the text
    // changes it causes fill in the note names.
    showShape(shape);
    m_lowKey->setFocus(Qt::OtherFocusReason);
}

ShapeDialog::~ShapeDialog() = default;

void ShapeDialog::showShape(const RouteShape &shape)
{
    m_lowKey->setText(QString::number(shape.lowKey));
    m_highKey->setText(QString::number(shape.highKey));
    m_transpose->setValue(shape.transpose);
    m_velocity->setValue(shape.velocityPercent);
    for (int k = 0; k < kMessageKinds; ++k)
        m_drop[static_cast<std::size_t>(k)]->setChecked(shape.drops(MessageKind(k)));
}

void ShapeDialog::showKeyNames()
{
    // Each field is judged alone, so C4 and 60 give the same label; whether the two make a range
    // is left to fieldsShape.
    for (const auto &[field, name] :
         { std::pair{ m_lowKey, m_lowKeyName }, std::pair{ m_highKey, m_highKeyName } }) {
        const std::optional<int> key = parseKey(field->text().trimmed());
        name->setText(key ? QStringLiteral("%1 (%2)").arg(noteName(*key)).arg(*key)
                          : QStringLiteral("not a key"));
    }
}

std::optional<RouteShape> ShapeDialog::fieldsShape(QString *problem, QWidget **field)
{
    const QString low = m_lowKey->text().trimmed();
    const QString high = m_highKey->text().trimmed();
    // The two texts are parsed as one range, for example C2 and 60 as "C2-60", so the pair is
    // checked together.
    const std::optional<KeyRange> keys = parseKeyRange(low + u'-' + high);
    // The lowest key is blamed if it does not parse by itself; otherwise the highest is, also when
    // both parse but the pair is refused. The message fills its places in a single arg call, so a
    // typed "%3" is shown as typed and not replaced.
    if (!keys) {
        *field = parseKey(low) ? m_highKey : m_lowKey;
        *problem = QStringLiteral("The keys %1 to %2 are not a key range. The lowest and highest "
                                  "key take %3.")
                       .arg(low.isEmpty() ? QStringLiteral("(none)") : low,
                            high.isEmpty() ? QStringLiteral("(none)") : high, keyRangeTakes());
        return std::nullopt;
    }
    // The spin boxes hold only what they take; text typed and not yet taken is taken now.
    m_transpose->interpretText();
    m_velocity->interpretText();
    // Starts from the default shape, which must drop nothing, as the loop below only adds bits and
    // never clears one.
    RouteShape shape;
    shape.lowKey = keys->low;
    shape.highKey = keys->high;
    shape.transpose = m_transpose->value();
    shape.velocityPercent = m_velocity->value();
    for (int k = 0; k < kMessageKinds; ++k) {
        if (m_drop[static_cast<std::size_t>(k)]->isChecked())
            shape.dropped |= kindBit(MessageKind(k));
    }
    return shape;
}

void ShapeDialog::accept()
{
    QString problem;
    // Set by fieldsShape whenever it returns nothing, which the setFocus below relies on.
    QWidget *field = nullptr;
    const std::optional<RouteShape> shape = fieldsShape(&problem, &field);
    if (!shape) {
        warnPlainly(this, windowTitle(), problem);
        field->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Stored before the base class closes the dialog and emits accepted, so whoever handles that
    // signal already reads the new shape.
    m_shape = *shape;
    QDialog::accept();
}

} // namespace zonvira
