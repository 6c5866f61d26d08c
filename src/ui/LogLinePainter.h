#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QPointF>
#include <QRawFont>

#include <array>

class QPainter;
class QRect;
class QString;

namespace zonvira {

// Draws one line of the status log, fast. The log's lines are nearly always plain ASCII in one
// font, and laying each out through Qt's text engine (shaping, then eliding, then drawing) costs
// several hundred thousand instructions a line, which on a slow machine competes with the MIDI
// thread. So the glyph and advance of each printable ASCII character are looked up once, and a
// line made only of such characters is drawn as one run of glyphs. Any other line (a device name
// in another script, say) goes through QPainter::drawText as before.
class LogLinePainter
{
public:
    explicit LogLinePainter(const QFont &font);

    // Draws `line` left-aligned and vertically centred in `rect`, in the painter's pen; the line
    // ends at the rect's right edge.
    void draw(QPainter &painter, const QRect &rect, const QString &line);

private:
    static constexpr char16_t kFirst = 0x20;
    static constexpr char16_t kLast = 0x7E;
    bool layOut(const QString &line, qreal x, qreal right, qreal baseline);

    QFont m_font;
    QRawFont m_rawFont;
    bool m_fastPath = false;
    std::array<quint32, kLast - kFirst + 1> m_glyph{};
    std::array<qreal, kLast - kFirst + 1> m_advance{};
    // Reused from line to line.
    QGlyphRun m_run;
    QList<quint32> m_indexes;
    QList<QPointF> m_positions;
};

} // namespace zonvira
