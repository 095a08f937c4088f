#pragma once

#include <QString>

#include <exception>
#include <functional>

class QWidget;

// The one place where an error that escaped a handler is shown: a modal box
// with OK (carry on, the timer keeps running) and Cancel (end the program at
// once with exit code 0). Reading cycles keep running behind an open box;
// a failure while a box is open does not stack a second box on top, so an
// observer never comes back to a night's pile of boxes.
class ErrorBox
{
public:
    using KillProgram = std::function<void()>;

    explicit ErrorBox(KillProgram killProgram = endProgramAtOnce);

    void report(const std::exception &error);

    // The box's text for an error message.
    static QString textFor(const QString &message);

    // How many reports arrived while a box was already open.
    int suppressedWhileOpen() const { return suppressed_; }
    bool isOpen() const { return open_; }

    static void endProgramAtOnce();

private:
    KillProgram killProgram_;
    bool open_ = false;
    int suppressed_ = 0;
};

// Runs a handler's body so that no exception ever unwinds into Qt's event
// dispatch: whatever escapes goes to the error box.
template <typename Body> void runGuarded(ErrorBox &errorBox, Body &&body)
{
    try {
        body();
    } catch (const std::exception &error) {
        errorBox.report(error);
    }
}
