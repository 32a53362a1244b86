#include "files/SaveFile.h"

#include "files/FileTexts.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QString>
#include <array>
#include <cerrno>

#ifdef Q_OS_UNIX
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{

// Why an output is refused. Russian, then English.
enum OutputText { IsFolder, NobodyReads, NotAnOutput };
const std::array<std::array<const char*, 3>, 2> OutputTexts{{
    {
        "Это папка.",
        "Канал (FIFO) никто не читает.",
        "Это не файл, не символьное устройство и не канал (FIFO).",
    },
    {
        "It is a folder.",
        "Nobody reads this FIFO.",
        "It is neither a file nor a character device nor a FIFO.",
    },
}};

QString outputText(OutputText t)
{
    return QString::fromUtf8(OutputTexts[size_t(fileMessageLanguage())][t]);
}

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

// The descriptor a path leads to when it names one of this process's own open descriptors
// (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N), or -1. Written through that
// descriptor, the output goes exactly where the stream goes (a pipe, a terminal, a file at
// its offset and in its append mode).
int ownDescriptor(const QString& path)
{
#ifdef Q_OS_LINUX
    const QRegularExpression ownFolder(
        QStringLiteral("^/proc/%1(/task/[0-9]+)?/fd$").arg(qint64(::getpid())));
    QFileInfo step(path);
    for (int depth = 0; depth < 40; ++depth) {
        if (ownFolder.match(QFileInfo(step.absolutePath()).canonicalFilePath()).hasMatch()) {
            bool ok = false;
            const int fd = step.fileName().toInt(&ok, 10);
            return ok && fd >= 0 ? fd : -1;
        }
        if (!step.isSymLink())
            break;
        step.setFile(step.symLinkTarget());
    }
#else
    Q_UNUSED(path)
#endif
    return -1;
}

bool isInPlaceKind(mode_t mode)
{
    return S_ISCHR(mode) || S_ISFIFO(mode);
}

// fsync where the descriptor takes it; a FIFO, a terminal or a device that has nothing to
// sync is no failure.
bool syncDescriptor(int fd, QString* reason)
{
    if (::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP || errno == EROFS)
        return true;
    if (reason)
        *reason = qt_error_string(errno);
    return false;
}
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
    QString why;
    if (fd >= 0 && !syncDescriptor(fd, &why))
        return failed(file, reason, why);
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

bool writeAll(int fd, const char* data, qsizetype size, QString* reason)
{
#ifdef Q_OS_UNIX
    const QuietWrites quiet;
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (reason)
                *reason = qt_error_string(written < 0 ? errno : EIO);
            return false;
        }
        data += written;
        size -= qsizetype(written);
    }
    return true;
#else
    QFile file;
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (reason)
            *reason = file.errorString();
        return false;
    }
    while (size > 0) {
        const qint64 written = file.write(data, size);
        if (written <= 0) {
            if (reason)
                *reason = file.errorString();
            return false;
        }
        data += written;
        size -= qsizetype(written);
    }
    return true;
#endif
}

} // namespace SaveFile

OutputFile::OutputFile(const QString& path) : m_path(path) {}

OutputFile::~OutputFile()
{
    discard();
}

QString OutputFile::refusal(const QString& path)
{
#ifdef Q_OS_UNIX
    if (ownDescriptor(path) >= 0)
        return {};
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {}; // nothing there yet, or nothing that can be looked at: open says why
    if (S_ISDIR(st.st_mode))
        return outputText(IsFolder);
    if (!S_ISREG(st.st_mode) && !isInPlaceKind(st.st_mode))
        return outputText(NotAnOutput);
#else
    if (QFileInfo(path).isDir())
        return outputText(IsFolder);
#endif
    return {};
}

bool OutputFile::open(QString* reason)
{
    discard();
    m_inPlace = false;
    const auto refuse = [reason](const QString& text) {
        if (reason)
            *reason = text;
        return false;
    };
    const QString refused = refusal(m_path);
    if (!refused.isEmpty())
        return refuse(refused);
#ifdef Q_OS_UNIX
    const int own = ownDescriptor(m_path);
    if (own >= 0) {
        const int fd = ::fcntl(own, F_DUPFD_CLOEXEC, 0);
        if (fd < 0)
            return refuse(qt_error_string(errno));
        if ((::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
            ::close(fd);
            return refuse(qt_error_string(EBADF));
        }
        m_fd = fd;
        m_inPlace = true;
        return true;
    }
    const QByteArray name = QFile::encodeName(m_path);
    struct stat st;
    if (::stat(name.constData(), &st) == 0 && isInPlaceKind(st.st_mode)) {
        // Opened without waiting: a FIFO nobody reads would block an ordinary open. What was
        // opened is then checked, not the name (it may have changed in between).
        const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            return refuse(error == ENXIO && S_ISFIFO(st.st_mode) ? outputText(NobodyReads)
                                                                 : qt_error_string(error));
        }
        struct stat opened;
        if (::fstat(fd, &opened) == 0 && isInPlaceKind(opened.st_mode)) {
            // From now on written as any output: a slow reader is waited for.
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            m_fd = fd;
            m_inPlace = true;
            return true;
        }
        ::close(fd); // something else by now: taken as what it is
    }
#endif
    m_file = std::make_unique<QSaveFile>(m_path);
    if (!SaveFile::open(*m_file, reason)) {
        m_file.reset();
        return false;
    }
    return true;
}

bool OutputFile::writeAll(const char* data, qsizetype size, QString* reason)
{
    if (m_fd >= 0)
        return SaveFile::writeAll(m_fd, data, size, reason);
    if (!m_file) {
        if (reason)
            *reason = qt_error_string(EBADF);
        return false;
    }
    return SaveFile::writeAll(*m_file, data, size, reason);
}

bool OutputFile::sync(QString* reason)
{
#ifdef Q_OS_UNIX
    if (m_fd >= 0)
        return syncDescriptor(m_fd, reason);
#endif
    if (!m_file) {
        if (reason)
            *reason = qt_error_string(EBADF);
        return false;
    }
    return SaveFile::sync(*m_file, reason);
}

bool OutputFile::commit(QString* reason)
{
    if (!sync(reason))
        return false;
#ifdef Q_OS_UNIX
    if (m_fd >= 0) {
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0 && errno != EINTR) {
            if (reason)
                *reason = qt_error_string(errno);
            return false;
        }
        return true;
    }
#endif
    const bool committed = SaveFile::commit(*m_file, reason);
    m_file.reset();
    return committed;
}

void OutputFile::discard()
{
#ifdef Q_OS_UNIX
    if (m_fd >= 0)
        ::close(m_fd);
#endif
    m_fd = -1;
    if (m_file)
        SaveFile::discard(*m_file);
    m_file.reset();
}

bool openRegularFile(QFile& file, const QString& path, const QString& notRegular, QString* reason)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *reason = qt_error_string(errno);
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *reason = notRegular;
        return false;
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *reason = file.errorString();
        return false;
    }
#else
    if (QFileInfo::exists(path) && !QFileInfo(path).isFile()) {
        *reason = notRegular;
        return false;
    }
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = file.errorString();
        return false;
    }
#endif
    return true;
}
