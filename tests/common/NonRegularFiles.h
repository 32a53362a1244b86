// Files that are not regular files, for tests of what reads and writes them: FIFOs with and
// without a reader, character devices made in a temporary folder (never the system's own
// nodes: a program that wrongly replaces its output then replaces only the copy), and a guard
// that ends a read which should never have waited on a FIFO.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QSocketNotifier>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace special
{

enum class Device { Null, Full };

// A character device at path that behaves as /dev/null or /dev/full. As the superuser a node
// of its own (mknod), which a wrong replacement harms nowhere; otherwise a link to the
// system's node, which an ordinary user cannot replace (the folder /dev refuses the temporary
// file), so that a wrong replacement fails instead.
inline bool makeDevice(const QString& path, Device device)
{
    const QByteArray name = QFile::encodeName(path);
    if (::geteuid() == 0)
        return ::mknod(name.constData(), S_IFCHR | 0666,
                       makedev(1, device == Device::Null ? 3 : 7)) == 0;
    return ::symlink(device == Device::Null ? "/dev/null" : "/dev/full", name.constData()) == 0;
}

inline bool makeFifo(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// What path is now: "fifo", "device", "file", "folder", "missing" or "other" (links followed).
inline QString kindOf(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("missing");
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("fifo");
    if (S_ISCHR(st.st_mode))
        return QStringLiteral("device");
    if (S_ISREG(st.st_mode))
        return QStringLiteral("file");
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("folder");
    return QStringLiteral("other");
}

// The reading end of a FIFO, held open from construction (so a writer finds a reader) and
// drained as data arrives while the event loop runs; read() takes the rest.
class FifoReader
{
public:
    explicit FifoReader(const QString& path)
        // Read and write: the end never sees the end of the data, so it is readable only when
        // there is data, and a writer that opens and closes does not end it.
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC)),
          m_notifier(m_fd, QSocketNotifier::Read)
    {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, &m_notifier,
                         [this] { drain(); });
    }
    ~FifoReader()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;
    bool ok() const { return m_fd >= 0; }
    QByteArray read()
    {
        drain();
        return m_got;
    }

private:
    void drain()
    {
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0)
            m_got.append(buffer, n);
    }
    int m_fd;
    QSocketNotifier m_notifier;
    QByteArray m_got;
};

// Should the code under test wait to open or read a FIFO that nobody writes, a thread opens
// its other end after the bound and closes it again: the waiting call returns with nothing
// read, and the test fails where it would have hung.
class FifoRelease
{
public:
    explicit FifoRelease(const QString& path,
                         std::chrono::milliseconds bound = std::chrono::seconds(5))
        : m_path(QFile::encodeName(path)), m_thread([this, bound] { run(bound); })
    {
    }
    ~FifoRelease()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    FifoRelease(const FifoRelease&) = delete;
    FifoRelease& operator=(const FifoRelease&) = delete;
    // The bound passed: the code under test waited on the FIFO.
    bool released() const { return m_released; }

private:
    void run(std::chrono::milliseconds bound)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_wake.wait_for(lock, bound, [this] { return m_done; }))
            return;
        m_released = true;
        const int fd = ::open(m_path.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    }
    QByteArray m_path;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::atomic<bool> m_released{false};
    std::thread m_thread;
};

} // namespace special
