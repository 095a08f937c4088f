#include "meterport.h"

#include <QSerialPort>

// Placeholder until the serial layer lands.
MeterPort::MeterPort() = default;
MeterPort::~MeterPort() = default;
void MeterPort::open(const std::string &) {}
void MeterPort::configure(int, int, Parity, int, bool, bool) {}
void MeterPort::sendString(const std::string &) {}
std::string MeterPort::recvString(int) { return {}; }
void MeterPort::closeSocket() {}
bool MeterPort::isOpen() const { return false; }
int MeterPort::lastError() const { return lastError_; }
