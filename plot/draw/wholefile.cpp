#include "wholefile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>

namespace {

// Where the name leads through its links: it is that file that is replaced,
// and the links stay.
QFileInfo finalTarget(const QString &fileName)
{
    QFileInfo target(fileName);
    for (int depth = 0; depth < 32 && target.isSymLink(); ++depth)
        target.setFile(target.symLinkTarget());
    return target;
}

bool writeInPlace(const QString &fileName, const std::function<bool(QIODevice &)> &write)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const bool written = write(file) && file.flush() && file.error() == QFileDevice::NoError;
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

} // namespace

bool writeWhole(const QString &fileName, const std::function<bool(QIODevice &)> &write)
{
    const QFileInfo target = finalTarget(fileName);
    // A device is never replaced by a file, however the name reaches it.
    if (target.exists() && !target.isFile())
        return writeInPlace(target.filePath(), write);
    QSaveFile file(target.filePath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!write(file)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool writePngWhole(const QString &fileName, const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return false;
    return writeWhole(fileName, [&png](QIODevice &file) { return file.write(png) == png.size(); });
}
