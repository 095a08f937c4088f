#include "form2.h"

#include "ui_form2.h"

TForm2::TForm2(QWidget *mainWindow)
    : QWidget(nullptr, Qt::Window), ui(std::make_unique<Ui::TForm2>()), mainWindow_(mainWindow)
{
    ui->setupUi(this);
    // Closing the notes never ends the program; only the main window does.
    setAttribute(Qt::WA_QuitOnClose, false);
    FormCreate();
}

TForm2::~TForm2() = default;

void TForm2::FormCreate() {}

void TForm2::showNotes()
{
    if (!isVisible() && mainWindow_)
        move(mainWindow_->frameGeometry().center() - rect().center());
    show();
    raise();
    activateWindow();
}

void TForm2::CloseNotesButtonClick()
{
    hide();
}
