/*
 * Schedules a single due() signal after a span given in nanoseconds, through a Linux timerfd
 * watched by a QSocketNotifier when one could be created, otherwise through a precise single-shot
 * QTimer. Both paths end in fire(), and m_active lets a stop() or a new start() drop an expiry
 * already on its way.
 */
#include "taghub/PreciseWake.h"

#include <QSocketNotifier>
#include <algorithm>

#ifdef Q_OS_LINUX
#include <sys/timerfd.h>
#include <unistd.h>
#endif

namespace
{
constexpr qint64 Ms = 1000000;
constexpr qint64 S = 1000000000;
} // namespace

PreciseWake::PreciseWake(QObject* parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &PreciseWake::fire);
#ifdef Q_OS_LINUX
    m_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd >= 0) {
        m_notifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            uint64_t expirations = 0;
            // Reading the expiry count empties the descriptor, so the notifier does not signal
            // again for the same expiry.
            [[maybe_unused]] const ssize_t n = ::read(m_fd, &expirations, sizeof expirations);
            fire();
        });
    }
#endif
}

PreciseWake::~PreciseWake()
{
#ifdef Q_OS_LINUX
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
#endif
}

void PreciseWake::start(qint64 ns)
{
    stop();
    m_active = true;
#ifdef Q_OS_LINUX
    if (m_fd >= 0) {
        itimerspec when = {};
        ns = std::max<qint64>(ns, 1); // zero would disarm it
        when.it_value.tv_sec = time_t(ns / S);
        when.it_value.tv_nsec = long(ns % S);
        // If arming the timerfd fails, the code falls through to the QTimer.
        if (::timerfd_settime(m_fd, 0, &when, nullptr) == 0)
            return;
    }
#endif
    // Rounds up to whole milliseconds: 1500000 ns gives 2 ms, 1 ns gives 1 ms.
    m_timer.start(int((ns + Ms - 1) / Ms));
}

void PreciseWake::stop()
{
    m_active = false;
    m_timer.stop();
#ifdef Q_OS_LINUX
    if (m_fd >= 0) {
        const itimerspec off = {};
        ::timerfd_settime(m_fd, 0, &off, nullptr);
        uint64_t expirations = 0; // an expiry not yet taken by the event loop
        [[maybe_unused]] const ssize_t n = ::read(m_fd, &expirations, sizeof expirations);
    }
#endif
}

void PreciseWake::fire()
{
    // An expiry queued before stop() or a restart arrives here with m_active false and is dropped.
    if (!m_active)
        return;
    m_active = false;
    Q_EMIT due();
}
