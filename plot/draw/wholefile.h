#pragma once

#include <QString>

#include <functional>

class QImage;
class QIODevice;

// Writes a file whole or not at all: a regular file (or a new one) is written
// beside itself and put in its place only when every byte is in, so a full
// disk or a failed write leaves no partial picture or table and an old file
// as it was. A device or a pipe (a link to one included) is written as it
// is, and each write is checked. False when the file is not written whole.
bool writeWhole(const QString &fileName, const std::function<bool(QIODevice &)> &write);

// A picture as PNG, encoded first so that a failed write meets the file
// alone, not the encoder.
bool writePngWhole(const QString &fileName, const QImage &image);
