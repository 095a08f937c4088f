#pragma once

#include <string>

// A text that names this computer and stays the same from run to run and
// across restarts: the system's machine ID (/etc/machine-id on Linux, the
// MachineGuid Windows keeps under HKLM\SOFTWARE\Microsoft\Cryptography),
// or the computer's name where there is none.
std::string machineIdentity();

// The computer's own name, as the system gives it ("" when it gives none):
// for texts a person reads, such as an MQTT node's name.
std::string computerName();
