/*
 * Sends events through Qt's own dispatch; an escaping std::exception is reported and the event
 * counts as handled, or is rethrown while no error box is set.
 */
#include "noxelapplication.h"

#include "errorbox.h"

NoxelApplication::NoxelApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool NoxelApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        if (!errorBox_)
            throw;
        errorBox_->report(error);
        return true;
    }
}
