/*
 * Checks the window's fixed look and how it behaves when resized: where its controls are, what
 * they say, which of them grow with the height, and in what order the focus goes through them.
 * Before each test init() opens and shows a fresh window without devices, and cleanup() destroys
 * the rig that owns the setup, so a resize or page change does not reach the next test. Positions
 * are mostly compared in the coordinates of the central widget, which makes controls on a tab page
 * comparable with those placed directly on the window.
 */
#include "WindowRig.h"

#include "ui/StatusLogView.h"
#include <QLabel>
#include <QLineEdit>

#include <QAbstractItemView>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>

using namespace zonvira;

namespace {

// Where a control really is, in the coordinates of the window's content area.
QRect onContent(Window1 &w, QWidget *control)
{
    // geometry() would be relative to the control's own parent, which for the status list is a tab
    // page. mapTo() needs the central widget to be an ancestor of the control.
    return QRect(control->mapTo(w.centralWidget(), QPoint(0, 0)), control->size());
}

} // namespace

// The tests work on the rig in m_rig and take the window from it. init() and cleanup() also run
// around every data row, so each row of controls() and newestLineInView() starts from the default
// size and the first page.
class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // emplace() destroys a rig that is still there before it builds the new one.
        m_rig.emplace();
        Window1 &w = m_rig->open();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
    }
    void cleanup() { m_rig.reset(); }

    void window()
    {
        Window1 &w = m_rig->window();
        QCOMPARE(w.windowTitle(), QStringLiteral("Zonvira"));
        QCOMPARE(w.centralWidget()->size(), QSize(800, 644));
        // These limits of the central widget are far wider than what the user can reach: the
        // window's own minimum size, tested below, keeps the content at 800 by 644 or more.
        QCOMPARE(w.centralWidget()->minimumSize(), QSize(64, 64));
        QCOMPARE(w.centralWidget()->maximumSize(), QSize(32000, 32000));
        QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(w.windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(w.windowFlags() & Qt::WindowCloseButtonHint);
        QCOMPARE(w.TabPanel1()->count(), 2);
        QCOMPARE(w.TabPanel1()->tabText(0), QStringLiteral("Status"));
        QCOMPARE(w.TabPanel1()->tabText(1), QStringLiteral("Virtual Keys"));
        QCOMPARE(w.TabPanel1()->currentIndex(), 0);
    }

    void controls_data()
    {
        // The geometry is in content coordinates, also for controls on a tab page. The caption is
        // the text of a button, label or line edit; for the lists and the tab panel it is left
        // empty and not compared.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("enabled");

        QTest::newRow("inputs") << "ListboxInputDevices" << QRect(20, 46, 260, 176) << "" << true;
        QTest::newRow("outputs") << "ListboxOutputDevices" << QRect(520, 46, 260, 176) << ""
                                 << true;
        QTest::newRow("label 1") << "Label1" << QRect(20, 14, 100, 20) << "Input Devices:" << true;
        QTest::newRow("label 2") << "Label2" << QRect(520, 14, 100, 20)
                                 << "Output Devices:" << true;
        QTest::newRow("channel column label")
            << "LabelChannel" << QRect(150, 14, 130, 20) << "Ch (0 = MIDI ch 1)" << true;
        QTest::newRow("tabs") << "TabPanel1" << QRect(20, 234, 760, 399) << "" << true;
        QTest::newRow("clear") << "PushButtonClear" << QRect(691, 274, 80, 20) << "Clear" << true;
        QTest::newRow("status") << "ListboxStatus" << QRect(28, 306, 743, 318) << "" << true;
        QTest::newRow("start") << "PushButtonStart" << QRect(292, 48, 80, 20) << "Start" << true;
        // Stop is disabled because no run has been started.
        QTest::newRow("stop") << "PushButtonStop" << QRect(292, 80, 80, 20) << "Stop" << false;
        QTest::newRow("label 3") << "Label3" << QRect(292, 112, 30, 20) << "Ch:" << true;
        QTest::newRow("channel") << "TextFieldCh" << QRect(326, 111, 37, 22) << "" << true;
        QTest::newRow("label 4") << "Label4" << QRect(375, 112, 41, 20) << "Note:" << true;
        QTest::newRow("note") << "TextFieldNote" << QRect(415, 111, 37, 22) << "" << true;
        QTest::newRow("send") << "PushButtonSend" << QRect(464, 111, 47, 20) << "Send" << true;
    }
    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, caption);
        QFETCH(bool, enabled);

        Window1 &w = m_rig->window();
        auto *control = w.findChild<QWidget *>(name);
        QVERIFY(control);
        QCOMPARE(onContent(w, control), geometry);
        QCOMPARE(control->isEnabled(), enabled);
        // The status list and Clear count as visible only while their page is the current one,
        // which it is in a newly opened window.
        QVERIFY(control->isVisible());
        if (auto *button = qobject_cast<QPushButton *>(control)) {
            QCOMPARE(button->text(), caption);
            QVERIFY(!button->isDefault() && !button->autoDefault());
        } else if (auto *label = qobject_cast<QLabel *>(control)) {
            QCOMPARE(label->text(), caption);
        } else if (auto *field = qobject_cast<QLineEdit *>(control)) {
            QCOMPARE(field->text(), caption);
        }
    }

    void theStatusListAndItsPanelFollowTheHeight()
    {
        Window1 &w = m_rig->window();
        QWidget *statusPage = w.ListboxStatus()->parentWidget();
        QWidget *keysPage = w.TabPanel1()->widget(1);
        // These take up the extra height. The other named controls have to stay where they are,
        // and the Virtual Keys page is left out of both groups.
        const QList<QWidget *> following{ w.ListboxStatus(), w.TabPanel1(), statusPage };
        QList<QWidget *> others;
        // The search goes through the whole widget tree, so it also meets parts that Qt makes for
        // itself. Those have no name or one that starts with "qt_", and are skipped.
        for (QWidget *child : w.centralWidget()->findChildren<QWidget *>()) {
            if (!child->objectName().isEmpty() && !following.contains(child) && child != keysPage
                && !child->objectName().startsWith(u"qt_"))
                others.append(child);
        }
        // Without a lower limit the loops over these controls could pass with nothing to compare.
        QVERIFY(others.size() >= 12);
        QList<QRect> before;
        for (QWidget *child : std::as_const(others))
            before.append(onContent(w, child));
        QList<QRect> followingBefore;
        for (QWidget *child : following)
            followingBefore.append(onContent(w, child));

        // Taller: the list, the panel and its page grow by as much as the window.
        w.resize(w.width(), w.height() + 100);
        // 644 and the 100 added make 744. The resize may take effect only after some events, hence
        // the retrying compare.
        QTRY_COMPARE(w.centralWidget()->height(), 744);
        // Only the bottom edge may move: the status list keeps its top at 306 while its height
        // goes from 318 to 418.
        for (qsizetype i = 0; i < following.size(); ++i)
            QCOMPARE(onContent(w, following[i]), followingBefore[i].adjusted(0, 0, 0, 100));
        w.resize(w.width() - 300, w.height());
        // A retrying compare would not help here: the width is 800 already, so it would pass
        // before the resize had any chance to act. The fixed wait gives it time.
        QTest::qWait(50);
        QCOMPARE(w.centralWidget()->width(), 800); // never narrower than its controls
        for (qsizetype i = 0; i < following.size(); ++i)
            QCOMPARE(onContent(w, following[i]), followingBefore[i].adjusted(0, 0, 0, 100));
        for (qsizetype i = 0; i < others.size(); ++i)
            QCOMPARE(onContent(w, others[i]), before[i]);

        // Never smaller than its default size either, where every control is whole in the
        // window: asked for less, it is back at that size, everything where it was laid out.
        QCOMPARE(w.minimumSize(), w.size() - QSize(0, 100));
        // This asks for a content height of 744 - 244 = 500, below the minimum, and has to end at
        // 644.
        w.resize(w.width() - 300, w.height() - 244);
        QTRY_COMPARE(w.centralWidget()->size(), QSize(800, 644));
        for (qsizetype i = 0; i < following.size(); ++i)
            QCOMPARE(onContent(w, following[i]), followingBefore[i]);
        for (qsizetype i = 0; i < others.size(); ++i) {
            QCOMPARE(onContent(w, others[i]), before[i]);
            // The old position can be used here, as the line above has just found it equal to the
            // present one.
            QVERIFY2(w.centralWidget()->rect().contains(before[i]),
                     qPrintable(others[i]->objectName()));
        }
    }

    // However tall the window, the whole status list is on screen, its newest line at the
    // bottom with the scroll bar's lower arrow below it.
    void newestLineInView_data()
    {
        QTest::addColumn<int>("height");
        QTest::newRow("default") << 644;
        QTest::newRow("a little taller") << 700;
        QTest::newRow("1000") << 1000;
        QTest::newRow("very tall") << 2000;
    }
    void newestLineInView()
    {
        QFETCH(int, height);
        Window1 &w = m_rig->window();
        StatusLogView *log = w.ListboxStatus();
        // The difference between the two heights is what the window needs besides its content.
        // Adding the wanted height to it makes the content exactly that tall, whatever that
        // difference is.
        w.resize(w.width(), w.height() - w.centralWidget()->height() + height);
        QTRY_COMPARE(w.centralWidget()->height(), height);
        for (int i = 0; i < 300; ++i)
            w.AddStatusLine(QStringLiteral("line %1").arg(i));
        // The first shown row plus the number of shown rows is one past the last shown row, so 300
        // means that row 299, the newest, is in view.
        QTRY_COMPARE(log->firstShownRow() + log->shownRowCount(), 300);

        // What of the list can be seen: the part inside its page and inside the window.
        QWidget *page = log->parentWidget();
        // The & operator intersects the two rectangles, so a page reaching below the window counts
        // only as far as the window's edge.
        const QRect shown = onContent(w, page) & w.centralWidget()->rect();
        const QRect list = onContent(w, log);
        // QRect::bottom() is the top plus the height minus 1. At the default size that is 306 +
        // 318 - 1 = 623, or 644 - 21, and the same gap has to remain at every height.
        QCOMPARE(list.bottom(), height - 21);
        QVERIFY2(shown.contains(list),
                 qPrintable(QStringLiteral("list %1..%2, shown %3..%4")
                                .arg(list.top())
                                .arg(list.bottom())
                                .arg(shown.top())
                                .arg(shown.bottom())));
        // visualRect() is in viewport coordinates, so it is compared with the viewport and not
        // with the content rectangles above. The whole row has to fit, not just a part of it.
        const QRect newest = log->visualRect(log->model()->index(299, 0));
        QVERIFY(log->viewport()->rect().contains(newest));
        QScrollBar *bar = log->verticalScrollBar();
        QTRY_VERIFY(bar->isVisible());
        QVERIFY(shown.contains(QRect(bar->mapTo(w.centralWidget(), QPoint(0, 0)), bar->size())));
    }

    void statusPageAndManualSendRow()
    {
        Window1 &w = m_rig->window();
        QVERIFY(w.ListboxStatus()->isVisible());
        w.TabPanel1()->setCurrentIndex(1);
        // isVisible() is false for a control whose page is hidden, even though the control itself
        // was never hidden.
        QVERIFY(!w.ListboxStatus()->isVisible());
        QVERIFY(!w.PushButtonClear()->isVisible());
        // The send row sits on the window itself, whichever page is shown.
        QVERIFY(w.TextFieldCh()->isVisible());
        QVERIFY(w.TextFieldNote()->isVisible());
        QVERIFY(w.PushButtonSend()->isVisible());
    }

    // Channels count 0 to 15 here and 1 to 16 on a synthesizer: where a channel is typed, the
    // window says which is which.
    void channelsExplainThemselves()
    {
        // The window opened by init() has no devices and so no channel cell to ask for its
        // tooltip. This replaces the rig and adds an input before opening; the new window is not
        // shown, so nothing here tests visibility.
        m_rig.emplace();
        WindowRig::input("Keys");
        Window1 &w = m_rig->open();
        const QString cellHelp = QStringLiteral(
            "0 is MIDI channel 1 \u2026 15 is channel 16; empty keeps each message's channel");
        const QModelIndex cell = w.ListboxInputDevices()->model()->index(0, 1);
        QCOMPARE(cell.data(Qt::ToolTipRole).toString(), cellHelp);
        QCOMPARE(w.LabelChannel()->toolTip(), cellHelp);
        // The label ends where the channel column ends, above it.
        const QRect label = w.LabelChannel()->geometry();
        const QRect list = w.ListboxInputDevices()->geometry();
        // With the laid-out sizes, the label spans 150 + 130 = 280 and the list 20 + 260 = 280, so
        // both end at the same pixel.
        QCOMPARE(label.right(), list.right());
        QVERIFY(label.bottom() < list.top());
        QVERIFY(w.LabelChannel()->alignment() & Qt::AlignRight);
        // An empty Ch field sends on the first channel; it keeps no message's channel.
        QCOMPARE(w.TextFieldCh()->toolTip(),
                 QStringLiteral("0 is MIDI channel 1 \u2026 15 is channel 16; empty is channel 1"));
        QCOMPARE(w.Label3()->toolTip(), w.TextFieldCh()->toolTip());
        // An empty field here means channel 0, unlike an empty cell in the input list, which is
        // captured as -1.
        w.TextFieldCh()->clear();
        QCOMPARE(w.channelFieldValue(), 0);
    }

    void focusOrder()
    {
        Window1 &w = m_rig->window();
        const QList<QWidget *> expected{ w.ListboxInputDevices(), w.ListboxOutputDevices(),
                                         w.TabPanel1(),           w.PushButtonClear(),
                                         w.ListboxStatus(),       w.PushButtonStart(),
                                         w.PushButtonStop(),      w.TextFieldCh(),
                                         w.TextFieldNote(),       w.PushButtonSend() };
        // The controls in the order the focus chain meets them, starting at the first.
        QList<QWidget *> order{ expected.first() };
        // The focus chain is a ring, so the walk ends when it is back at the first control.
        // Widgets not in the expected list are passed over, which means others may stand between
        // these.
        for (QWidget *next = expected.first()->nextInFocusChain(); next != expected.first();
             next = next->nextInFocusChain()) {
            if (expected.contains(next) && !order.contains(next))
                order.append(next);
        }
        // The chain holds disabled controls too, so Stop is expected although Tab would skip it
        // now. A control missing from the chain makes the list shorter and fails the compare as
        // well.
        QCOMPARE(order, expected);
    }

private:
    // Optional, so that the rig can be destroyed and built anew between tests while the test
    // object lives on.
    std::optional<WindowRig> m_rig;
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
