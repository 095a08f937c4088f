#pragma once

#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <vector>

class QMessageBox;

// The one place where an error that escaped a handler is shown: a modal box
// with OK (carry on, the timer keeps running) and Cancel (end the program at
// once with exit code 0).
//
// The box is shown without a nested event loop: report() puts it on screen
// and returns, so the handler that failed ends there, and the answer comes
// back through the program's one event loop. A box run with exec() inside the
// reading timer's own handler would hold that handler open, and a Qt timer
// is not fired again while its handler runs: the meter would go unasked
// until someone answered. Reading cycles keep running behind an open box; a
// failure while a box is open does not stack a second box on top, so an
// observer never comes back to a night's pile of boxes.
class ErrorBox
{
public:
    using KillProgram = std::function<void()>;

    explicit ErrorBox(KillProgram killProgram = endProgramAtOnce);
    ~ErrorBox(); // takes down a box still open
    ErrorBox(const ErrorBox &) = delete;
    ErrorBox &operator=(const ErrorBox &) = delete;

    // Shows the box for the error and returns at once.
    void report(const std::exception &error);

    // Runs the action now when no box is open, else once the open box is
    // answered with OK (Cancel ends the program instead).
    void afterAnswer(std::function<void()> action);

    // The box's text for an error message.
    static QString textFor(const QString &message);

    // How many reports arrived while a box was already open.
    int suppressedWhileOpen() const { return suppressed_; }
    bool isOpen() const { return !box_.isNull(); }

    static void endProgramAtOnce();

private:
    void answered(bool cancelled);

    KillProgram killProgram_;
    QPointer<QMessageBox> box_;
    std::vector<std::function<void()>> afterOk_;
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
