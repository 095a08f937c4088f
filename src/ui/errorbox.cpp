#include "errorbox.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>

ErrorBox::ErrorBox(KillProgram killProgram) : killProgram_(std::move(killProgram)) {}

QString ErrorBox::textFor(const QString &message)
{
    QString text = message;
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text
           + QStringLiteral("\n\nPress OK to ignore and risk data corruption.\n"
                            "Press Cancel to kill the program.");
}

void ErrorBox::report(const std::exception &error)
{
    if (open_) {
        ++suppressed_;
        return;
    }
    open_ = true;
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(),
                    textFor(QString::fromLocal8Bit(error.what())), QMessageBox::Ok | QMessageBox::Cancel,
                    QApplication::activeWindow());
    box.setObjectName(QStringLiteral("ErrorBox"));
    const int answer = box.exec();
    open_ = false;
    if (answer == QMessageBox::Cancel)
        killProgram_();
}

void ErrorBox::endProgramAtOnce()
{
    // Nothing needs saving: the log and the port are closed after every use.
    std::fflush(nullptr);
    std::_Exit(0);
}
