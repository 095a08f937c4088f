#pragma once

#include <QApplication>

class ErrorBox;

// The application object. Its notify() is the last safety net: the handlers
// catch their own errors, but anything that still escapes a handler is shown
// in the error box instead of unwinding through the event dispatch.
class NoxelApplication : public QApplication
{
public:
    NoxelApplication(int &argc, char **argv);

    void setErrorBox(ErrorBox *errorBox) { errorBox_ = errorBox; }

    bool notify(QObject *receiver, QEvent *event) override;

private:
    ErrorBox *errorBox_ = nullptr;
};
