#pragma once

#include <QItemSelection>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QTimer;

namespace zonvira {

// Selected rows of a list put on the clipboard as text, one row a line, in row order. A large
// selection is gathered a slice at a time between passes of the event loop, so that the window
// stays responsive; the clipboard gets the text once all of it is there. The rows are read
// through `lineAt` as the gathering reaches them.
class SelectionCopy : public QObject
{
    Q_OBJECT

public:
    using LineAt = std::function<QString(int row)>;

    static constexpr int kLinesCopiedAtOnce = 100'000;
    static constexpr int kLinesPerCopySlice = 50'000;

    explicit SelectionCopy(LineAt lineAt, QObject *parent = nullptr);
    ~SelectionCopy() override;

    // The selected rows' text, gathered at once.
    QString text(const QItemSelection &selection) const;
    // Abandons a copy in progress, then copies the selected rows: at once when there are at most
    // kLinesCopiedAtOnce of them, otherwise kLinesPerCopySlice at a time (a busy cursor shows
    // meanwhile). Nothing for an empty selection.
    void start(const QItemSelection &selection);
    // Abandons a copy in progress: the clipboard keeps what it had.
    void stop();
    // Rows first..last are about to go and the rows after them to move up: a copy in progress
    // leaves out the lines it has not reached among them and goes on with the rest.
    void rowsRemoved(int first, int last);
    bool isCopying() const { return m_copy != nullptr; }

private:
    struct Gathering;
    // Adds up to `lines` more of the gathering's rows to its text.
    void gather(Gathering &gathering, qint64 lines) const;
    void copyNextSlice();

    LineAt m_lineAt;
    std::unique_ptr<Gathering> m_copy;
    QTimer *m_timer;
};

} // namespace zonvira
