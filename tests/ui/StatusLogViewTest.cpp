#include "ui/StatusLogView.h"
#include "engine/StatusLogModel.h"
#include "ui/LogLinePainter.h"

#include <QAbstractListModel>
#include <QAccessible>
#include <QClipboard>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QThread>

#include <vector>

using namespace zonvira;

namespace {

// Records the paint events a widget gets, with the region each one paints.
class PaintRecorder : public QObject
{
public:
    explicit PaintRecorder(QWidget *widget) { widget->installEventFilter(this); }
    std::vector<QRegion> regions;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            regions.push_back(static_cast<QPaintEvent *>(event)->region());
        return false;
    }
};

// Lines that take a while to fetch, so that painting them is slow, as on a small board.
class SlowLines : public QAbstractListModel
{
public:
    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_lines.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        QThread::msleep(2);
        return m_lines[index.row()];
    }
    void append(const QString &line)
    {
        beginInsertRows({}, rowCount(), rowCount());
        m_lines.append(line);
        endInsertRows();
    }

private:
    QStringList m_lines;
};

// Runs what the event loop has pending: posted events, deferred layouts, paints.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

} // namespace

class StatusLogViewTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_log.emplace();
        m_view.emplace();
        m_view->setModel(&*m_log);
        m_view->setGeometry(200, 200, 300, 200);
        // Away from the pointer, whose hovered row would be painted too.
        QCursor::setPos(10, 10);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(&*m_view));
    }
    void cleanup()
    {
        m_view.reset();
        m_log.reset();
    }

    void rowsFollowFromTheirNumber()
    {
        for (int i = 0; i < 1000; ++i)
            m_log->appendText(QString::number(i));
        m_view->scrollToBottom();
        const QRect shown = m_view->viewport()->rect();
        const QModelIndex last = m_log->index(999);
        QVERIFY(shown.contains(m_view->visualRect(last)));
        QVERIFY(!shown.intersects(m_view->visualRect(m_log->index(0))));
        QCOMPARE(m_view->indexAt(m_view->visualRect(last).center()), last);
        QCOMPARE(m_view->indexAt(QPoint(5, shown.bottom() + m_view->rowHeight())), QModelIndex());

        m_view->scrollTo(m_log->index(500), QAbstractItemView::PositionAtTop);
        QCOMPARE(m_view->indexAt(QPoint(5, 0)), m_log->index(500));
        QCOMPARE(m_view->visualRect(m_log->index(501)).top(), m_view->rowHeight());
    }

    // The scroll range follows added rows once the event loop has run, and Clear resets it.
    void scrollRangeFollowsTheLog()
    {
        const int visible = m_view->viewport()->height() / m_view->rowHeight();
        for (int i = 0; i < visible + 10; ++i)
            m_log->appendText(QStringLiteral("line"));
        QTRY_COMPARE(m_view->verticalScrollBar()->maximum(), 10);
        m_log->clear();
        QTRY_COMPARE(m_view->verticalScrollBar()->maximum(), 0);
        QCOMPARE(m_view->indexAt(QPoint(5, 5)), QModelIndex());
    }

    void clickAndKeysSelectRows()
    {
        for (int i = 0; i < 100; ++i)
            m_log->appendText(QString::number(i));
        QTRY_VERIFY(m_view->verticalScrollBar()->maximum() > 0);
        m_view->scrollToTop();
        const QPoint third = m_view->visualRect(m_log->index(3)).center();
        QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, third);
        QCOMPARE(m_view->currentIndex(), m_log->index(3));
        QVERIFY(m_view->selectionModel()->isSelected(m_log->index(3)));
        QTest::keyClick(&*m_view, Qt::Key_Down);
        QCOMPARE(m_view->currentIndex(), m_log->index(4));
        QTest::keyClick(&*m_view, Qt::Key_End);
        QCOMPARE(m_view->currentIndex(), m_log->index(99));
        QVERIFY(m_view->viewport()->rect().contains(m_view->visualRect(m_log->index(99))));
        QTest::keyClick(&*m_view, Qt::Key_Home);
        QCOMPARE(m_view->currentIndex(), m_log->index(0));
        QCOMPARE(m_view->verticalScrollBar()->value(), 0);
    }

    // Lines are selected with the mouse and the keys (Shift extends from the anchor, Ctrl adds
    // and removes lines) and copied with Ctrl+C, one line of text per line, in log order.
    void selectAndCopy_data()
    {
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QString>("copied");

        QTest::newRow("one click") << QStringList{ "click 3" } << "line 3";
        QTest::newRow("shift-click down")
            << QStringList{ "click 2", "shift-click 5" } << "line 2\nline 3\nline 4\nline 5";
        QTest::newRow("shift-click up")
            << QStringList{ "click 5", "shift-click 3" } << "line 3\nline 4\nline 5";
        QTest::newRow("ctrl-click adds, in log order")
            << QStringList{ "click 7", "ctrl-click 1", "ctrl-click 4" } << "line 1\nline 4\nline 7";
        QTest::newRow("ctrl-click removes")
            << QStringList{ "click 1", "shift-click 4", "ctrl-click 2" }
            << "line 1\nline 3\nline 4";
        QTest::newRow("shift+down")
            << QStringList{ "click 0", "shift+down", "shift+down" } << "line 0\nline 1\nline 2";
        QTest::newRow("shift+up past the top of the view")
            << QStringList{ "click 1", "shift+end", "shift+home" } << "line 0\nline 1";
        QTest::newRow("down moves the selection")
            << QStringList{ "click 0", "shift+down", "down" } << "line 2";
        QTest::newRow("ctrl+a") << QStringList{ "click 4", "ctrl+a" }
                                << "line 0\nline 1\nline 2\nline 3\nline 4\nline 5\nline 6\n"
                                   "line 7\nline 8\nline 9\nline 10\nline 11";
    }
    void selectAndCopy()
    {
        QFETCH(QStringList, actions);
        QFETCH(QString, copied);

        for (int i = 0; i < 12; ++i)
            m_log->appendText(QStringLiteral("line %1").arg(i));
        m_view->resize(300, m_view->rowHeight() * 8 + 10); // the last lines are out of view
        settle();
        m_view->scrollToTop();
        m_view->setFocus();
        QWidget *viewport = m_view->viewport();
        for (const QString &action : std::as_const(actions)) {
            const QStringList words = action.split(u' ');
            const auto at
                = [&] { return m_view->visualRect(m_log->index(words[1].toInt())).center(); };
            if (words[0] == u"click")
                QTest::mouseClick(viewport, Qt::LeftButton, {}, at());
            else if (words[0] == u"shift-click")
                QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, at());
            else if (words[0] == u"ctrl-click")
                QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, at());
            else if (action == u"ctrl+a")
                QTest::keyClick(&*m_view, Qt::Key_A, Qt::ControlModifier);
            else if (action == u"down")
                QTest::keyClick(&*m_view, Qt::Key_Down);
            else if (action == u"shift+down")
                QTest::keyClick(&*m_view, Qt::Key_Down, Qt::ShiftModifier);
            else if (action == u"shift+end")
                QTest::keyClick(&*m_view, Qt::Key_End, Qt::ShiftModifier);
            else if (action == u"shift+home")
                QTest::keyClick(&*m_view, Qt::Key_Home, Qt::ShiftModifier);
            else
                QFAIL(qPrintable(action));
        }
        QCOMPARE(m_view->selectedText(), copied);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QTest::keyClick(&*m_view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), copied);
    }

    // Focus coming to a log that shows its end starts the keys there, not at a first line out of
    // view; Home and End always show their line.
    void keysStartWhereTheReaderIs()
    {
        for (int i = 0; i < 300; ++i)
            m_log->appendText(QStringLiteral("line %1").arg(i));
        settle();
        const int top = m_view->verticalScrollBar()->value();
        QVERIFY(top > 0);
        m_view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&*m_view));
        m_view->clearFocus();
        m_view->setFocus(Qt::TabFocusReason);
        QCOMPARE(m_view->currentIndex(), m_log->index(top));
        QCOMPARE(m_view->verticalScrollBar()->value(), top);
        QTest::keyClick(&*m_view, Qt::Key_Down);
        QCOMPARE(m_view->currentIndex(), m_log->index(top + 1));
        QCOMPARE(m_view->verticalScrollBar()->value(), top);

        QTest::keyClick(&*m_view, Qt::Key_Home);
        QCOMPARE(m_view->currentIndex(), m_log->index(0));
        QCOMPARE(m_view->verticalScrollBar()->value(), 0);
        m_view->scrollToBottom();
        QTest::keyClick(&*m_view, Qt::Key_Home); // current already: still shown
        QCOMPARE(m_view->verticalScrollBar()->value(), 0);
        QTest::keyClick(&*m_view, Qt::Key_End);
        m_view->scrollToTop();
        QTest::keyClick(&*m_view, Qt::Key_End);
        QCOMPARE(m_view->currentIndex(), m_log->index(299));
        QVERIFY(m_view->viewport()->rect().contains(m_view->visualRect(m_log->index(299))));
    }

    // A whole long log is selected as one range of rows; copying it keeps every line.
    void selectingALongLogKeepsRanges()
    {
        const int rows = 200'000;
        for (int i = 0; i < rows; ++i)
            m_log->appendEvent(0, QStringLiteral("In"), 0x7F3C90u);
        settle();
        m_view->setFocus();
        QTest::keyClick(&*m_view, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(m_view->selectionModel()->selection().size(), 1);
        QTest::keyClick(&*m_view, Qt::Key_Home);
        QTest::keyClick(&*m_view, Qt::Key_End, Qt::ShiftModifier);
        QCOMPARE(m_view->selectionModel()->selection().size(), 1);
        QCOMPARE(m_view->selectionModel()->selection().first().height(), rows);
        const QString text = m_view->selectedText();
        QCOMPARE(text.count(u'\n'), rows - 1);
        QVERIFY(text.startsWith(m_log->line(0) + u'\n'));
        QVERIFY(text.endsWith(u'\n' + m_log->line(rows - 1)));
    }

    // A copy larger than one pass can take is gathered slice by slice while the event loop goes
    // on; the clipboard gets the whole text at the end. Emptying the log meanwhile abandons it.
    void largeCopyGoesInSlices_data()
    {
        QTest::addColumn<bool>("clearMeanwhile");
        QTest::newRow("to the end") << false;
        QTest::newRow("log emptied") << true;
    }
    void largeCopyGoesInSlices()
    {
        QFETCH(bool, clearMeanwhile);
        const int rows
            = StatusLogView::kLinesCopiedAtOnce + StatusLogView::kLinesPerCopySlice * 2 + 7;
        for (int i = 0; i < rows; ++i)
            m_log->appendEvent(i % 3, QStringLiteral("In %1").arg(i % 3), 0x7F0090u + (i % 128));
        settle();
        // Every line but one near the start of the second slice.
        const int skipped = StatusLogView::kLinesPerCopySlice + 3;
        m_view->selectAll();
        m_view->selectionModel()->select(m_log->index(skipped), QItemSelectionModel::Deselect);
        const QString expected = m_view->selectedText();
        QCOMPARE(expected.count(u'\n'), rows - 2);

        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        m_view->copy();
        QVERIFY(m_view->isCopying());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        if (clearMeanwhile) {
            QCoreApplication::processEvents(); // one slice
            QVERIFY(m_view->isCopying());
            m_log->clear();
            QVERIFY(!m_view->isCopying());
            settle();
            QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
            return;
        }
        // Rows arriving meanwhile are not part of it.
        m_log->appendText(QStringLiteral("later"));
        QTRY_VERIFY(!m_view->isCopying());
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);
    }

    // A log that lets its oldest lines go while a large copy is gathered and the reader looks at
    // lines further up: the copy holds every line selected, once and in order, the lines in view
    // stay in view, and assistive technology sees the rows as they now are.
    void lettingOldLinesGoKeepsCopyViewAndReaderRight()
    {
        const int most = StatusLogView::kLinesCopiedAtOnce + StatusLogView::kLinesPerCopySlice;
        m_view->setModel(nullptr);
        m_log.emplace(nullptr, most);
        m_view->setModel(&*m_log);
        QStringList all;
        for (int i = 0; i < most; ++i) {
            all.append(QStringLiteral("line %1").arg(i));
            m_log->appendText(all.back());
        }
        settle();
        m_view->scrollTo(m_log->index(most / 2), QAbstractItemView::PositionAtTop);
        settle();
        QCOMPARE(m_view->firstShownRow(), most / 2);
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(&*m_view);
        QVERIFY(list);
        QAccessibleTableInterface *table = list->tableInterface();
        QCOMPARE(list->child(0)->text(QAccessible::Name), all[most / 2]);

        m_view->selectAll();
        m_view->copy();
        QVERIFY(m_view->isCopying());
        QCoreApplication::processEvents(); // one slice gathered
        QVERIFY(m_view->isCopying());
        m_log->appendText(QStringLiteral("later")); // one over the limit: an eighth goes
        const auto letGo = static_cast<int>(m_log->letGoCount());
        QVERIFY(letGo > 0);
        settle();
        QCOMPARE(m_view->firstShownRow(), most / 2 - letGo + 1);
        QCOMPARE(m_log->line(m_view->firstShownRow()), all[most / 2]);
        QTRY_VERIFY(!m_view->isCopying());
        QCOMPARE(QGuiApplication::clipboard()->text(), all.join(u'\n'));

        QCOMPARE(table->rowCount(), m_log->count());
        QCOMPARE(table->cellAt(0, 0)->text(QAccessible::Name), letGoLinesText(letGo));
        QCOMPARE(table->cellAt(1, 0)->text(QAccessible::Name), all[letGo]);
        QCOMPARE(list->child(0)->text(QAccessible::Name), all[most / 2]);
    }

    // Assistive technology sees a list: one item per row in view, named by its line, and the
    // whole log's row count; moving with the keys tells it which line now has the focus.
    void accessibleRows()
    {
        for (int i = 0; i < 1000; ++i)
            m_log->appendText(QStringLiteral("line %1").arg(i));
        settle();
        m_view->scrollTo(m_log->index(500), QAbstractItemView::PositionAtTop);

        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(&*m_view);
        QVERIFY(list);
        QCOMPARE(list->role(), QAccessible::List);
        const int shown = m_view->shownRowCount();
        QVERIFY(shown > 1 && shown < 50);
        QCOMPARE(list->childCount(), shown);
        QCOMPARE(shown,
                 (m_view->viewport()->height() + m_view->rowHeight() - 1) / m_view->rowHeight());
        for (int i = 0; i < shown; ++i) {
            QAccessibleInterface *item = list->child(i);
            QVERIFY(item);
            QCOMPARE(item->role(), QAccessible::ListItem);
            QCOMPARE(item->text(QAccessible::Name), QStringLiteral("line %1").arg(500 + i));
            QCOMPARE(item->parent(), list);
            QCOMPARE(list->indexOfChild(item), i);
            QVERIFY(!item->state().invisible);
            QCOMPARE(item->rect().topLeft(),
                     m_view->viewport()->mapToGlobal(
                         m_view->visualRect(m_log->index(500 + i)).topLeft()));
        }
        QVERIFY(!list->child(shown));
        const QPoint third
            = m_view->viewport()->mapToGlobal(m_view->visualRect(m_log->index(502)).center());
        QCOMPARE(list->childAt(third.x(), third.y())->text(QAccessible::Name),
                 QStringLiteral("line 502"));

        QAccessibleTableInterface *table = list->tableInterface();
        QVERIFY(table);
        QCOMPARE(table->rowCount(), 1000);
        QCOMPARE(table->columnCount(), 1);
        QAccessibleInterface *far = table->cellAt(3, 0);
        QVERIFY(far);
        QCOMPARE(far->text(QAccessible::Name), QStringLiteral("line 3"));
        QVERIFY(far->state().invisible);
        QCOMPARE(list->indexOfChild(far), -1);
        QVERIFY(table->selectRow(3));
        QVERIFY(m_view->selectionModel()->isSelected(m_log->index(3)));
        QVERIFY(far->state().selected);
        QCOMPARE(table->selectedRowCount(), 1);
        QCOMPARE(table->selectedRows(), QList<int>({ 3 }));

        // The rows follow the log as it grows and empties.
        m_log->appendText(QStringLiteral("line 1000"));
        QCOMPARE(table->rowCount(), 1001);
        m_log->clear();
        settle();
        QCOMPARE(table->rowCount(), 0);
        QCOMPARE(list->childCount(), 0);
        QVERIFY(!table->cellAt(3, 0));
    }

    void keysAnnounceTheFocusedLine()
    {
        for (int i = 0; i < 50; ++i)
            m_log->appendText(QStringLiteral("line %1").arg(i));
        settle();
        m_view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&*m_view));
        m_view->setFocus();
        m_view->scrollToTop();
        QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {},
                          m_view->visualRect(m_log->index(0)).center());
        // A screen reader, told that the focus moved, asks the list for its focused item.
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(&*m_view);
        QCOMPARE(list->focusChild()->text(QAccessible::Name), QStringLiteral("line 0"));
        const std::pair<Qt::Key, const char *> moves[] = { { Qt::Key_Down, "line 1" },
                                                           { Qt::Key_Down, "line 2" },
                                                           { Qt::Key_End, "line 49" },
                                                           { Qt::Key_PageUp, nullptr },
                                                           { Qt::Key_Home, "line 0" } };
        for (const auto &[key, line] : moves) {
            QTest::keyClick(&*m_view, key);
            QAccessibleInterface *focused = list->focusChild();
            QVERIFY(focused);
            if (line)
                QCOMPARE(focused->text(QAccessible::Name), QString::fromLatin1(line));
            QVERIFY(focused->state().focused);
            QVERIFY(!focused->state().invisible);
            QCOMPARE(focused->text(QAccessible::Name), m_log->line(m_view->currentIndex().row()));
        }
        m_view->clearFocus();
        QVERIFY(!list->focusChild());
    }

    // Rows that arrive while the end of the log is in view: the view keeps to the end, moves
    // what is drawn already and paints the new rows only, once per pass of the event loop.
    void newRowsPaintOnlyThemselves_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("added");
        QTest::newRow("full log, one row") << 100 << 1;
        QTest::newRow("full log, a batch") << 100 << 4;
        QTest::newRow("empty log") << 0 << 3;
        QTest::newRow("filling up") << 0 << 60;
    }
    void newRowsPaintOnlyThemselves()
    {
        QFETCH(int, before);
        QFETCH(int, added);
        for (int i = 0; i < before; ++i)
            m_log->appendText(QStringLiteral("old %1").arg(i));
        settle();
        QVERIFY(m_view->verticalScrollBar()->value() == m_view->verticalScrollBar()->maximum());
        PaintRecorder paints(m_view->viewport());
        settle();
        paints.regions.clear();
        for (int i = 0; i < added; ++i)
            m_log->appendText(QStringLiteral("new %1").arg(i));
        const int rows = before + added;
        // Taken in when the view's next take-in comes, a fraction of a second at most.
        QTRY_VERIFY(
            m_view->viewport()->rect().contains(m_view->visualRect(m_log->index(rows - 1))));
        settle();
        const QRect shown = m_view->viewport()->rect();
        QCOMPARE(paints.regions.size(), std::size_t(1));
        // The area of the new rows in view, down to the bottom of the viewport when the view
        // scrolled (what the scroll uncovered); nothing above.
        const QRect firstNew = m_view->visualRect(m_log->index(before)).intersected(shown);
        const QRect lastNew = m_view->visualRect(m_log->index(rows - 1));
        const bool scrolled = m_view->verticalScrollBar()->value() > 0;
        const QRect expected = firstNew.isEmpty()
            ? QRect(0, 0, shown.width(), shown.height())
            : QRect(QPoint(0, firstNew.top()),
                    QPoint(shown.right(), scrolled ? shown.bottom() : lastNew.bottom()));
        QCOMPARE(paints.regions.front(), QRegion(expected));
    }

    // Scrolled away from the end, the view stays where the reader is; rows out of view paint
    // nothing.
    void rowsBelowTheViewPaintNothing()
    {
        for (int i = 0; i < 100; ++i)
            m_log->appendText(QStringLiteral("old %1").arg(i));
        settle();
        m_view->scrollToTop();
        PaintRecorder paints(m_view->viewport());
        settle();
        paints.regions.clear();
        for (int i = 0; i < 5; ++i)
            m_log->appendText(QStringLiteral("new %1").arg(i));
        QTRY_COMPARE(m_view->verticalScrollBar()->maximum(),
                     105 - m_view->viewport()->height() / m_view->rowHeight());
        QCOMPARE(m_view->verticalScrollBar()->value(), 0);
        QCOMPARE(paints.regions.size(), std::size_t(0));
    }

    // Rows arriving pass after pass, as a busy run's do every 25 ms, are taken in and painted
    // a few times a second, not once per pass: the window costs little however busy MIDI is.
    void busyLogRepaintsAFewTimesASecond()
    {
        for (int i = 0; i < 100; ++i)
            m_log->appendText(QStringLiteral("old %1").arg(i));
        settle();
        PaintRecorder paints(m_view->viewport());
        settle();
        paints.regions.clear();
        QElapsedTimer clock;
        clock.start();
        int passes = 0;
        for (int i = 0; clock.elapsed() < 500; ++i, ++passes) {
            m_log->appendText(QStringLiteral("new %1").arg(i));
            QTest::qWait(5); // a pass of the event loop, with time going by
        }
        QTRY_VERIFY(m_view->viewport()->rect().contains(
            m_view->visualRect(m_log->index(m_log->rowCount() - 1))));
        QVERIFY(passes >= 20);
        // 500 ms and one take-in at each end at most, one take-in every 100 ms in between.
        QVERIFY2(paints.regions.size() <= 7,
                 qPrintable(QStringLiteral("%1 repaints").arg(paints.regions.size())));
        QVERIFY(!paints.regions.empty());
    }

    // Where painting the rows takes long, rows are taken in less often, so that painting keeps
    // to a small share of the time; they still come in within a second.
    void slowPaintingTakesRowsInLessOften()
    {
        SlowLines lines;
        m_view->setModel(&lines);
        for (int i = 0; i < 100; ++i)
            lines.append(QStringLiteral("old %1").arg(i));
        PaintRecorder paints(m_view->viewport());
        m_view->showNewestRows(); // as the window asks
        QTRY_VERIFY(!paints.regions.empty()); // a slow paint of the whole view
        QTRY_VERIFY(m_view->verticalScrollBar()->maximum() > 0);
        QTRY_COMPARE(m_view->verticalScrollBar()->value(), m_view->verticalScrollBar()->maximum());
        settle();
        paints.regions.clear();
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; clock.elapsed() < 3000; ++i) {
            lines.append(QStringLiteral("new %1").arg(i));
            QTest::qWait(5);
        }
        QTRY_VERIFY(m_view->viewport()->rect().contains(
            m_view->visualRect(lines.index(lines.rowCount() - 1))));
        // A paint of the whole view takes 2 ms a row, 16 ms or more: after it, one take-in a
        // second (every 100 ms, the view would repaint 30 times).
        QVERIFY2(paints.regions.size() >= 2 && paints.regions.size() <= 7,
                 qPrintable(QStringLiteral("%1 repaints").arg(paints.regions.size())));
        m_view->setModel(&*m_log);
    }

    // A line too long for its place ends at the place's right edge, drawn fast (plain ASCII) or
    // through Qt's text engine (anything else).
    void longLineEndsAtTheRightEdge_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("ASCII") << QStringLiteral("M").repeated(200);
        QTest::newRow("other") << QStringLiteral("\u00C9").repeated(200);
    }
    void longLineEndsAtTheRightEdge()
    {
        QFETCH(QString, line);
        QImage image(400, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(Qt::black);
        LogLinePainter(m_view->font()).draw(painter, QRect(10, 0, 200, 40), line);
        painter.end();
        int inside = 0;
        int outside = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixel(x, y) != qRgb(255, 255, 255))
                    ++(x >= 10 && x < 210 ? inside : outside);
            }
        }
        QVERIFY(inside > 0);
        QCOMPARE(outside, 0);
    }

    // Hidden (another tab page) or minimised, the view neither lays out nor paints; shown again
    // it is at the end of the log.
    void nothingPaintedWhileUnseen_data()
    {
        QTest::addColumn<bool>("minimise");
        QTest::newRow("hidden") << false;
        QTest::newRow("minimised") << true;
    }
    void nothingPaintedWhileUnseen()
    {
        QFETCH(bool, minimise);
        // Inside a parent, as on its tab page.
        QWidget page;
        page.resize(320, 220);
        m_view->setParent(&page);
        m_view->setGeometry(10, 10, 300, 200);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        for (int i = 0; i < 100; ++i)
            m_log->appendText(QStringLiteral("old %1").arg(i));
        settle();
        const int top = m_view->verticalScrollBar()->value();
        PaintRecorder paints(m_view->viewport());
        if (minimise)
            page.setWindowState(Qt::WindowMinimized);
        else
            m_view->hide();
        settle();
        paints.regions.clear();

        for (int tick = 0; tick < 5; ++tick) {
            for (int i = 0; i < 10; ++i)
                m_log->appendText(QStringLiteral("new %1").arg(i));
            settle();
        }
        QCOMPARE(paints.regions.size(), std::size_t(0));
        QCOMPARE(m_view->verticalScrollBar()->value(), top); // nothing taken in yet

        if (minimise)
            page.setWindowState(Qt::WindowNoState);
        else
            m_view->show();
        QTRY_VERIFY(!paints.regions.empty());
        QVERIFY(m_view->viewport()->rect().contains(m_view->visualRect(m_log->index(149))));
        m_view->setParent(nullptr);
    }

private:
    std::optional<StatusLogModel> m_log;
    std::optional<StatusLogView> m_view;
};

QTEST_MAIN(StatusLogViewTest)
#include "StatusLogViewTest.moc"
