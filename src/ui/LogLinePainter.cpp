/*
 * Draws a log line as one glyph run from tables filled at construction, or through QPainter when
 * that cannot be done. The constructor sets m_fastPath only once both tables are complete, and
 * draw tests it before calling layOut, which fills m_indexes and m_positions. A false answer from
 * layOut sends the whole line to drawText.
 */
#include "LogLinePainter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRect>
#include <QString>

namespace zonvira {

LogLinePainter::LogLinePainter(const QFont &font)
    : m_font(font)
    , m_rawFont(QRawFont::fromFont(font))
{
    if (!m_rawFont.isValid())
        return;
    QString printable;
    for (char16_t c = kFirst; c <= kLast; ++c)
        printable.append(QChar(c));
    const QList<quint32> glyphs = m_rawFont.glyphIndexesForString(printable);
    // The tables are indexed by character minus kFirst, so there must be exactly one glyph for
    // each character: 'A' (0x41) is entry 33.
    if (glyphs.size() != printable.size())
        return;
    const QList<QPointF> advances = m_rawFont.advancesForGlyphIndexes(glyphs);
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
        // A character the font has no glyph for needs Qt's font fallback: no fast path for it.
        m_glyph[static_cast<std::size_t>(i)] = glyphs[i];
        m_advance[static_cast<std::size_t>(i)] = glyphs[i] != 0 ? advances[i].x() : -1;
    }
    m_run.setRawFont(m_rawFont);
    m_fastPath = true;
}

// With right at 100 and glyphs 8 wide from x 0, twelve end at 96 and the thirteenth is left out.
// Characters after that are not looked at, so an unsupported one there causes no fallback.
bool LogLinePainter::layOut(const QString &line, qreal x, qreal right, qreal baseline)
{
    m_indexes.clear();
    m_positions.clear();
    for (const QChar ch : line) {
        const char16_t c = ch.unicode();
        if (c < kFirst || c > kLast)
            return false;
        const auto i = static_cast<std::size_t>(c - kFirst);
        if (m_advance[i] < 0)
            return false;
        // Glyphs that would cross the right edge are left out: cutting the line by clipping
        // would cost a clip region for every line.
        if (x + m_advance[i] > right)
            return true;
        m_indexes.append(m_glyph[i]);
        m_positions.append(QPointF(x, baseline));
        x += m_advance[i];
    }
    return true;
}

void LogLinePainter::draw(QPainter &painter, const QRect &rect, const QString &line)
{
    const qreal ascent = m_fastPath ? m_rawFont.ascent() : 0;
    const qreal descent = m_fastPath ? m_rawFont.descent() : 0;
    // A height of 20 with ascent 12 and descent 4 leaves 2 above the text and puts the baseline 14
    // below the top.
    const qreal baseline = rect.top() + (rect.height() - ascent - descent) / 2 + ascent;
    if (m_fastPath && layOut(line, rect.left(), rect.left() + rect.width(), baseline)) {
        m_run.setGlyphIndexes(m_indexes);
        m_run.setPositions(m_positions);
        painter.drawGlyphRun(QPointF(0, 0), m_run);
        return;
    }
    painter.save();
    painter.setFont(m_font);
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
    painter.restore();
}

} // namespace zonvira
