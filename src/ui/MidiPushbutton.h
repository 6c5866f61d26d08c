#pragma once

#include <QPushButton>

#include <cstdint>

namespace zonvira {

class KeyHandler;

// One key of the Virtual Keys page: a Note On with velocity 127 while the left mouse button, or
// Space while the key has the focus, holds it down, velocity 0 when it is let go.
//
// The release always follows the press, on the channel the press went out on: when the button is
// let go off the key (Qt delivers that release to the pressed key), when the key is hidden or
// disabled while held (a tab change, the window closing), when it loses the focus while Space
// holds it, and when the key is destroyed while held.
class MidiPushbutton : public QPushButton
{
    Q_OBJECT

public:
    // `handler` plays the notes; it must outlive the key (the main window does: the key is its
    // child widget).
    MidiPushbutton(KeyHandler *handler, std::int32_t midiNote, QWidget *parent);
    ~MidiPushbutton() override;

    // The press and release handlers: the press sends the note at full velocity and answers true
    // (the key wants the release), the release sends velocity 0 for the held note.
    bool MouseDown(int x, int y);
    void MouseUp(int x, int y);

    bool isHeld() const { return m_held; }
    // Sends the release now if the key is held, as if it had been let go.
    void releaseIfHeld();

    std::int32_t note = 0;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    KeyHandler *m_handler;
    bool m_held = false;
    bool m_heldBySpace = false;
    std::int32_t m_heldChannel = 0;
};

} // namespace zonvira
