#pragma once

#include <QMargins>
#include <QWidget>

#include <memory>

namespace Ui {
class NotesWindow;
}

// The notes window: fixed text about the thresholds, the CSF and the log,
// which names the folder this run's log is written to. Hidden until
// "Legend"; closing it only hides it.
class NotesWindow : public QWidget
{
    Q_OBJECT

public:
    NotesWindow(QWidget *mainWindow, const QString &logFolder);
    ~NotesWindow() override;

    // Shows the window, centred over the main window when it was hidden, and
    // brings it to the front.
    void showNotes();

    // The handlers, connected in the constructor.
    void closeNotes();

private:
    void showLogFolder(const QString &logFolder);
    void centreOverMainWindow();
    QMargins expectedFrameMargins() const;

    std::unique_ptr<Ui::NotesWindow> ui_;
    QWidget *mainWindow_;
};
