#pragma once

#include "ui/RouteCellDelegate.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTableWidget>

// What the window's device and route rows and a synth behind them show, for the window's tests.

// The names of a device list's rows, in order.
inline QStringList rowTexts(const QTableWidget *list)
{
    QStringList texts;
    for (int row = 0; row < list->rowCount(); ++row)
        texts.append(list->item(row, 0)->text());
    return texts;
}

// The shape in short, as the row shows it under its name.
inline QString shapeText(const QTableWidget *list, int row)
{
    return list->item(row, 0)->data(zonvira::RouteCellDelegate::kShapeTextRole).toString();
}

// The notes a synth that received `bytes` still sounds, as "channel:note".
inline QSet<QString> soundingNotes(const QByteArray &bytes)
{
    QSet<QString> sounding;
    for (qsizetype at = 0; at + 2 < bytes.size();) {
        const int status = quint8(bytes[at]);
        const int kind = status & 0xF0;
        if (kind != 0x80 && kind != 0x90) {
            at += (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
            continue;
        }
        const QString note = QStringLiteral("%1:%2").arg(status & 0x0F).arg(quint8(bytes[at + 1]));
        if (kind == 0x90 && quint8(bytes[at + 2]) > 0)
            sounding.insert(note);
        else
            sounding.remove(note);
        at += 3;
    }
    return sounding;
}
