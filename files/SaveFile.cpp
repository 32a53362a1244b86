#include "files/SaveFile.h"

#include <QSaveFile>
#include <QString>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <unistd.h>
#endif

namespace
{

#ifdef Q_OS_UNIX
// Holds back the signals a write may raise in this thread (SIGPIPE when the reader of a pipe
// has gone, SIGXFSZ past a file size limit) while it lives. One raised meanwhile is taken and
// dropped at the end: the write's failure (EPIPE, EFBIG) is all that is left of it. A signal
// the thread held back already is left as it was.
class QuietWrites
{
public:
    QuietWrites()
    {
        sigemptyset(&m_signals);
        sigaddset(&m_signals, SIGPIPE);
        sigaddset(&m_signals, SIGXFSZ);
        pthread_sigmask(SIG_BLOCK, &m_signals, &m_old);
    }
    ~QuietWrites()
    {
        sigset_t pending, drop;
        sigemptyset(&drop);
        if (sigpending(&pending) == 0) {
            for (const int s : {SIGPIPE, SIGXFSZ}) {
                if (!sigismember(&m_old, s) && sigismember(&pending, s))
                    sigaddset(&drop, s);
            }
        }
        const timespec now{0, 0};
        for (;;) {
            if (sigtimedwait(&drop, nullptr, &now) > 0 || errno == EINTR)
                continue;
            break;
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    QuietWrites(const QuietWrites&) = delete;
    QuietWrites& operator=(const QuietWrites&) = delete;

private:
    sigset_t m_signals;
    sigset_t m_old;
};

#endif

} // namespace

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
#ifdef Q_OS_UNIX
    const QuietWrites quiet;
#endif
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
