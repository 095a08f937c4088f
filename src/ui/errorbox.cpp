#include "errorbox.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>

ErrorBox::ErrorBox(KillProgram killProgram) : killProgram_(std::move(killProgram)) {}

ErrorBox::~ErrorBox()
{
    delete box_.data();
}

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
    if (isOpen()) {
        ++suppressed_;
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Critical, QApplication::applicationName(),
                                textFor(QString::fromLocal8Bit(error.what())),
                                QMessageBox::Ok | QMessageBox::Cancel, QApplication::activeWindow());
    box->setObjectName(QStringLiteral("ErrorBox"));
    // A message may carry a path the observer chose; it is shown as typed.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    // Escape and the title bar's close button answer Cancel, as they would
    // for a box run with exec().
    QObject::connect(box, &QMessageBox::finished, box, [this, box] {
        answered(box->standardButton(box->clickedButton()) == QMessageBox::Cancel);
    });
    box_ = box;
    box->show();
}

void ErrorBox::afterAnswer(std::function<void()> action)
{
    if (isOpen())
        afterOk_.push_back(std::move(action));
    else
        action();
}

void ErrorBox::answered(bool cancelled)
{
    box_ = nullptr;
    if (cancelled) {
        killProgram_();
        return;
    }
    const std::vector<std::function<void()>> actions = std::move(afterOk_);
    afterOk_.clear();
    for (const std::function<void()> &action : actions)
        action();
}

void ErrorBox::endProgramAtOnce()
{
    // Nothing needs saving: the log and the port are closed after every use.
    std::fflush(nullptr);
    std::_Exit(0);
}
