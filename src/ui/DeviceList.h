#pragma once

#include <QString>
#include <QTableWidget>

namespace zonvira {

// A device list: one row per device, a check box in column 0. For the keyboard it is one stop in
// the window's Tab order (Tab and Shift+Tab go on to the next control, the arrow keys move from
// row to row) and Space ticks or clears the current row's box as a click on it does. An empty
// list shows a short text in place of a blank box.
class DeviceList : public QTableWidget
{
    Q_OBJECT

public:
    explicit DeviceList(int columns, QWidget *parent = nullptr);
    ~DeviceList() override;

    // Shown, greyed, while the list has no rows; it is not a row and cannot be ticked.
    void setPlaceholderText(const QString &text);
    QString placeholderText() const { return m_placeholder; }
    // A read-only list can be scrolled and gone through, but no tick or text in it changed.
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool isReadOnly() const { return m_readOnly; }

signals:
    // Enter on a row, or a double-click on a cell that is not edited in place, outside its
    // check box: the row's details are asked for. Read-only or not.
    void rowOpened(int row);

protected:
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    void describeForScreenReaders();

    QString m_placeholder;
    bool m_readOnly = false;
};

} // namespace zonvira
