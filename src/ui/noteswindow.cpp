#include "noteswindow.h"

#include "ui_noteswindow.h"

#include <QStringList>

namespace {

// The notes line that names the log folder.
constexpr int kLogFolderLine = 7;

} // namespace

NotesWindow::NotesWindow(QWidget *mainWindow, const QString &logFolder)
    : QWidget(nullptr, Qt::Window), ui_(std::make_unique<Ui::NotesWindow>()), mainWindow_(mainWindow)
{
    ui_->setupUi(this);
    connect(ui_->closeButton, &QPushButton::clicked, this, &NotesWindow::closeNotes);
    showLogFolder(logFolder);
    // Closing the notes never ends the program; only the main window does.
    // Closing only hides it (it is not deleted on close), so its text and
    // size survive until the next show.
    setAttribute(Qt::WA_QuitOnClose, false);
}

NotesWindow::~NotesWindow() = default;

void NotesWindow::showLogFolder(const QString &logFolder)
{
    // The layout's text names a fixed program folder; the log goes to the
    // working folder of this run wherever the program is installed. The line
    // keeps its two leading blanks, every other line its text.
    QStringList lines = ui_->notesText->toPlainText().split(QLatin1Char('\n'));
    lines[kLogFolderLine] = QStringLiteral("  ") + logFolder;
    ui_->notesText->setPlainText(lines.join(QLatin1Char('\n')));
}

void NotesWindow::showNotes()
{
    // Every change from hidden to shown centres it again, wherever the user
    // had moved it; when it is already shown it only comes to the front.
    if (!isVisible())
        centreOverMainWindow();
    show();
    raise();
    activateWindow();
}

void NotesWindow::centreOverMainWindow()
{
    if (!mainWindow_)
        return;
    QRect frame = geometry().marginsAdded(expectedFrameMargins());
    frame.moveCenter(mainWindow_->frameGeometry().center());
    move(frame.topLeft());
}

QMargins NotesWindow::expectedFrameMargins() const
{
    // Until its first show this window's frame is not known; the main
    // window's frame has the same kind of title bar.
    const QWidget &framed =
        frameGeometry() != geometry() ? static_cast<const QWidget &>(*this) : *mainWindow_;
    const QRect frame = framed.frameGeometry();
    const QRect client = framed.geometry();
    return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom()};
}

void NotesWindow::closeNotes()
{
    hide();
}
