#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QLineEdit;

// Where udev keeps the stable names of serial devices. They carry the
// device's maker, model and serial number, so the same meter keeps its name
// whichever socket it is plugged into, and across restarts.
inline constexpr char kSerialByIdFolder[] = "/dev/serial/by-id";

// The port names worth offering: the stable links in the by-id folder that
// lead to an existing device, then the given device paths, each once.
QStringList portCompletions(const QStringList &systemLocations, const QString &byIdFolder);

// The serial ports that exist now (QSerialPortInfo): on Linux
// portCompletions of their devices and of kSerialByIdFolder, on Windows
// their COM names.
QStringList availablePortNames();

// What the completion's list shows beside a port's name: on Windows the
// friendly name Device Manager gives it, "USB Serial Port (COM3)"; on Linux
// nothing, as the stable names say it themselves.
QString portDescription(const QString &name);

using PortNameSource = std::function<QStringList()>;

// Offers the port names as completions while the user types into the box:
// the list is fetched afresh when the box gains the focus and with each of
// the user's own edits, never by the program's own changes of the text, so
// the reading cycle never waits for it. Nothing else about the box changes:
// any name may still be typed, and whatever text it holds is what counts.
void attachPortCompleter(QLineEdit *edit, PortNameSource source = availablePortNames);
