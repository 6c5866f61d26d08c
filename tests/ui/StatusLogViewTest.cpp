#include "engine/StatusLogModel.h"
#include "ui/StatusLogView.h"

#include <QScrollBar>
#include <QTest>

using namespace zonvira;

class StatusLogViewTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_log.emplace();
        m_view.emplace();
        m_view->setModel(&*m_log);
        m_view->setSelectionMode(QAbstractItemView::SingleSelection);
        m_view->resize(300, 200);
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

private:
    std::optional<StatusLogModel> m_log;
    std::optional<StatusLogView> m_view;
};

QTEST_MAIN(StatusLogViewTest)
#include "StatusLogViewTest.moc"
