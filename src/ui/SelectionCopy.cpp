/*
 * Turns a selection into sorted row spans and walks them with a cursor, appending one line of text
 * per row. A small copy runs through gather() in one call; a larger one is kept in m_copy, and a
 * zero-interval timer advances it until the spans run out and the text goes to the clipboard.
 * While m_copy is set the timer runs and the busy cursor is up, and stop() ends all three
 * together. Rows are read late, so a removal from the list has to be reported through
 * rowsRemoved() to keep the cursor on the right rows.
 */
#include "SelectionCopy.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace zonvira {

namespace {

// The selected rows as sorted, disjoint [first, last] spans.
std::vector<std::pair<int, int>> selectedSpans(const QItemSelection &selection)
{
    std::vector<std::pair<int, int>> spans;
    spans.reserve(static_cast<std::size_t>(selection.size()));
    for (const QItemSelectionRange &range : selection) {
        if (range.isValid())
            spans.emplace_back(range.top(), range.bottom());
    }
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<int, int>> merged;
    for (const auto &span : spans) {
        // The + 1 joins neighbours as well as overlaps: [2,4] and [5,7] become [2,7]. Rows
        // selected through several ranges are thus copied once.
        if (!merged.empty() && span.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, span.second);
        else
            merged.push_back(span);
    }
    return merged;
}

} // namespace

// The selected rows gathered into text, all at once or slice by slice: the selected spans as
// they were when it began, where it is, and the text so far.
struct SelectionCopy::Gathering
{
    explicit Gathering(std::vector<std::pair<int, int>> selected)
        : spans(std::move(selected))
        , row(spans.empty() ? 0 : spans.front().first)
    {
    }
    bool done() const { return span >= spans.size(); }
    qint64 lineCount() const
    {
        qint64 lines = 0;
        for (const auto &[first, last] : spans)
            lines += last - first + 1;
        return lines;
    }

    std::vector<std::pair<int, int>> spans;
    std::size_t span = 0;
    int row = 0;
    QString text;
    // Tells whether a line has been added; an empty text cannot, since the first row may itself be
    // blank.
    bool started = false;
};

SelectionCopy::SelectionCopy(LineAt lineAt, QObject *parent)
    : QObject(parent)
    , m_lineAt(std::move(lineAt))
    , m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &SelectionCopy::copyNextSlice);
}

SelectionCopy::~SelectionCopy()
{
    stop();
}

QString SelectionCopy::text(const QItemSelection &selection) const
{
    Gathering all(selectedSpans(selection));
    gather(all, std::numeric_limits<qint64>::max());
    return all.text;
}

void SelectionCopy::gather(Gathering &gathering, qint64 lines) const
{
    for (qint64 n = 0; n < lines && !gathering.done(); ++n) {
        if (gathering.started)
            gathering.text += u'\n';
        gathering.text += m_lineAt(gathering.row);
        gathering.started = true;
        // Steps to the next row, or to the start of the next span: [2,3] and [7,7] give 2, 3, 7.
        // Past the last span only the span index moves on, which makes done() true.
        if (++gathering.row > gathering.spans[gathering.span].second
            && ++gathering.span < gathering.spans.size())
            gathering.row = gathering.spans[gathering.span].first;
    }
}

void SelectionCopy::start(const QItemSelection &selection)
{
    stop();
    if (selection.isEmpty())
        return;
    auto copy = std::make_unique<Gathering>(selectedSpans(selection));
    const qint64 lines = copy->lineCount();
    if (lines <= kLinesCopiedAtOnce) {
        gather(*copy, lines);
        QGuiApplication::clipboard()->setText(copy->text);
        return;
    }
    // Lines of one log are much alike in length: room for all of them at once, give or take.
    copy->text.reserve(static_cast<qsizetype>(
        std::min<qint64>(lines * (m_lineAt(copy->row).size() + 4), qint64(1) << 30)));
    m_copy = std::move(copy);
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    // An interval of 0 fires on each pass of the event loop until stop() ends it.
    m_timer->start(0);
}

void SelectionCopy::rowsRemoved(int first, int last)
{
    if (!m_copy)
        return;
    Gathering &copy = *m_copy;
    const int removed = last - first + 1;
    const auto shifted = [&](int row) { return row > last ? row - removed : row; };
    // The spans not yet gathered, from where the gathering stands, without the rows going.
    std::vector<std::pair<int, int>> rest;
    // Each span keeps its part before the removed rows and its part after them, moved up. With 10
    // to 20 left and 12 to 14 removed, the rest is [10,11] and [12,17].
    for (std::size_t k = copy.span; k < copy.spans.size(); ++k) {
        const int from = k == copy.span ? copy.row : copy.spans[k].first;
        const int to = copy.spans[k].second;
        if (from < first)
            rest.emplace_back(from, std::min(to, first - 1));
        if (to > last)
            rest.emplace_back(shifted(std::max(from, last + 1)), shifted(to));
    }
    copy.spans = std::move(rest);
    copy.span = 0;
    // With no rows left the gathering counts as done, and the next slice puts the text so far on
    // the clipboard.
    copy.row = copy.spans.empty() ? 0 : copy.spans.front().first;
}

void SelectionCopy::copyNextSlice()
{
    if (!m_copy)
        return;
    gather(*m_copy, kLinesPerCopySlice);
    if (!m_copy->done())
        return;
    // Moved out first, because stop() destroys the gathering that holds it.
    const QString text = std::move(m_copy->text);
    stop();
    QGuiApplication::clipboard()->setText(text);
}

void SelectionCopy::stop()
{
    // The override cursor is a stack, so restoring it without a copy in progress could take off a
    // cursor set elsewhere.
    if (!m_copy)
        return;
    m_timer->stop();
    m_copy.reset();
    QGuiApplication::restoreOverrideCursor();
}

} // namespace zonvira
