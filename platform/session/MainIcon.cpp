// The application's icon, from the program's resources.
#include "MainIcon.h"

#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <cstring>

// Stored as its width, its height and raw premultiplied ARGB32 pixels: decoding an image file
// would load the toolkit's image plugins, a noticeable part of the start.
QIcon MainIcon()
{
    QFile file(QStringLiteral(":/icons/MAINICON"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    quint32 size[2] = {};
    if (data.size() < qsizetype(sizeof size))
        return {};
    std::memcpy(size, data.constData(), sizeof size);
    if (size[0] == 0 || size[0] > 1024 || size[1] == 0 || size[1] > 1024
        || data.size() != qsizetype(sizeof size + size[0] * size[1] * 4))
        return {};
    const QImage image(reinterpret_cast<const uchar *>(data.constData()) + sizeof size, int(size[0]), int(size[1]),
                       QImage::Format_ARGB32_Premultiplied);
    // The image borrows the buffer, which goes with this function: the pixmap gets a copy.
    return QIcon(QPixmap::fromImage(image.copy()));
}
