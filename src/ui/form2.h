#pragma once

#include <QMargins>
#include <QWidget>

#include <memory>

namespace Ui {
class TForm2;
}

// The notes window: fixed text about the thresholds, the CSF and the log.
// Hidden until "Legend"; closing it only hides it.
class TForm2 : public QWidget
{
    Q_OBJECT

public:
    explicit TForm2(QWidget *mainWindow);
    ~TForm2() override;

    // Shows the window, centred over the main window when it was hidden, and
    // brings it to the front.
    void showNotes();

public slots:
    void CloseNotesButtonClick();
    void FormCreate();

private:
    void centreOverMainWindow();
    QMargins expectedFrameMargins() const;

    std::unique_ptr<Ui::TForm2> ui;
    QWidget *mainWindow_;
};
