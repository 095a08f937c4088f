// Renders the SVG icon into a square PNG at build time, for desktops and
// docks that look for a bitmap icon of a fixed size, or into a Windows icon
// file holding the sizes Explorer, the Start menu and the taskbar ask for.
// Usage: noxel-render-icon ICON.svg SIZE OUT.png
//        noxel-render-icon ICON.svg ico OUT.ico

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtEndian>

#include <cstdio>
#include <vector>

namespace {

QImage render(QSvgRenderer &icon, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    icon.render(&painter);
    painter.end();
    return image;
}

void appendLittleEndian16(QByteArray &bytes, int value)
{
    char field[2];
    qToLittleEndian(static_cast<quint16>(value), field);
    bytes.append(field, 2);
}

void appendLittleEndian32(QByteArray &bytes, qsizetype value)
{
    char field[4];
    qToLittleEndian(static_cast<quint32>(value), field);
    bytes.append(field, 4);
}

// An icon file whose images are PNGs, as Windows reads them since Vista: a
// header, one directory entry per image, then the images.
QByteArray iconFile(QSvgRenderer &icon)
{
    static constexpr int kSizes[] = {16, 24, 32, 48, 64, 256};
    std::vector<QByteArray> images;
    for (int size : kSizes) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        render(icon, size).save(&buffer, "PNG");
        images.push_back(png);
    }
    QByteArray file;
    appendLittleEndian16(file, 0); // reserved
    appendLittleEndian16(file, 1); // an icon, not a cursor
    appendLittleEndian16(file, static_cast<int>(images.size()));
    qsizetype offset = 6 + 16 * static_cast<qsizetype>(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const int size = kSizes[i];
        file.append(static_cast<char>(size == 256 ? 0 : size)); // 0 means 256
        file.append(static_cast<char>(size == 256 ? 0 : size));
        file.append('\0');              // no palette
        file.append('\0');              // reserved
        appendLittleEndian16(file, 1);  // colour planes
        appendLittleEndian16(file, 32); // bits per pixel
        appendLittleEndian32(file, images[i].size());
        appendLittleEndian32(file, offset);
        offset += images[i].size();
    }
    for (const QByteArray &image : images)
        file.append(image);
    return file;
}

bool writeIconFile(QSvgRenderer &icon, const QString &path)
{
    QFile file(path);
    const QByteArray bytes = iconFile(icon);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: noxel-render-icon ICON.svg SIZE|ico OUT.png|OUT.ico\n");
        return 1;
    }
    QSvgRenderer icon(QString::fromLocal8Bit(argv[1]));
    const QByteArray sizeArgument(argv[2]);
    const bool asIconFile = sizeArgument == "ico";
    const int size = sizeArgument.toInt();
    if (!icon.isValid() || (size <= 0 && !asIconFile)) {
        std::fprintf(stderr, "noxel-render-icon: cannot render %s at %s pixels\n", argv[1], argv[2]);
        return 1;
    }
    const QString out = QString::fromLocal8Bit(argv[3]);
    if (!(asIconFile ? writeIconFile(icon, out) : render(icon, size).save(out, "PNG"))) {
        std::fprintf(stderr, "noxel-render-icon: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
