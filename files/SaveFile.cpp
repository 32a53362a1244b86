#include "files/SaveFile.h"

#include <QSaveFile>
#include <QString>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <unistd.h>
#endif

namespace SaveFile
{

namespace
{

bool failed(QSaveFile& file, QString* reason, const QString& text)
{
    if (reason)
        *reason = text.isEmpty() ? QSaveFile::tr("Unknown error") : text;
    discard(file);
    return false;
}

} // namespace

bool open(QSaveFile& file, QString* reason)
{
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return true;
    if (reason)
        *reason = file.errorString();
    return false;
}

bool writeAll(QSaveFile& file, const char* data, qsizetype size, QString* reason)
{
    while (size > 0) {
        const qint64 written = file.write(data, size);
        if (written <= 0)
            return failed(file, reason, file.errorString());
        data += written;
        size -= qsizetype(written);
    }
    return true;
}

bool sync(QSaveFile& file, QString* reason)
{
    if (!file.flush() || file.error() != QFileDevice::NoError)
        return failed(file, reason, file.errorString());
#ifdef Q_OS_UNIX
    const int fd = file.handle();
    if (fd >= 0 && ::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP && errno != EROFS)
        return failed(file, reason, qt_error_string(errno));
#endif
    return true;
}

bool commit(QSaveFile& file, QString* reason)
{
    if (!sync(file, reason))
        return false;
    if (!file.commit()) {
        if (reason)
            *reason = file.errorString();
        return false;
    }
    return true;
}

void discard(QSaveFile& file)
{
    if (!file.isOpen())
        return;
    file.cancelWriting();
    file.commit(); // removes the temporary file now, and only that
}

} // namespace SaveFile
