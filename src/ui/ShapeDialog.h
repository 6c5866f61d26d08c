#pragma once

#include "engine/RouteShape.h"

#include <QDialog>
#include <QString>

#include <array>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace zonvira {

// Edits the shape of one input route: the keys it takes (numbers or note names), the semitones
// they move, the percentage of each Note On's velocity it sends, and the kinds of message it
// keeps from the output. OK takes the fields only when every one holds what it takes; otherwise
// a message says what the field takes, the dialog stays open and shape() stays the last good
// shape.
class ShapeDialog : public QDialog
{
    Q_OBJECT

public:
    ShapeDialog(const QString &routeLabel, const RouteShape &shape, QWidget *parent = nullptr);
    ~ShapeDialog() override;

    // The shape given, or the one the fields held when OK took them.
    RouteShape shape() const { return m_shape; }

    QLineEdit *lowKeyField() const { return m_lowKey; }
    QLineEdit *highKeyField() const { return m_highKey; }
    QSpinBox *transposeField() const { return m_transpose; }
    QSpinBox *velocityField() const { return m_velocity; }
    QCheckBox *dropBox(MessageKind kind) const { return m_drop[static_cast<std::size_t>(kind)]; }

    void accept() override;

private:
    // What the fields hold, or nothing with `problem` saying what is wrong and `field` where.
    std::optional<RouteShape> fieldsShape(QString *problem, QWidget **field);
    void showShape(const RouteShape &shape);
    void showKeyNames();

    RouteShape m_shape;
    QLineEdit *m_lowKey = nullptr;
    QLineEdit *m_highKey = nullptr;
    QLabel *m_lowKeyName = nullptr;
    QLabel *m_highKeyName = nullptr;
    QSpinBox *m_transpose = nullptr;
    QSpinBox *m_velocity = nullptr;
    std::array<QCheckBox *, kMessageKinds> m_drop{};
};

} // namespace zonvira
