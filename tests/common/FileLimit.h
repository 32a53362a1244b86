// A file size limit (RLIMIT_FSIZE): a write that would pass the limit writes what fits and
// then fails with EFBIG, as a write onto a disk that fills up does, while everything else
// goes on; unless SIGXFSZ is left at its default, which ends a process that does not guard
// against it.
#pragma once

#include <QProcess>
#include <QString>
#include <QtGlobal>

#include <csignal>
#include <sys/resource.h>

namespace filelimit
{

// The reason the system gives for a write past the limit.
inline QString reason()
{
    return qt_error_string(EFBIG);
}

// In this process, from construction to destruction (the soft limit; the hard one stays).
class Scoped
{
public:
    explicit Scoped(qint64 bytes)
    {
        m_got = ::getrlimit(RLIMIT_FSIZE, &m_old) == 0;
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit r = m_old;
        r.rlim_cur = rlim_t(bytes);
        m_ok = m_got && ::setrlimit(RLIMIT_FSIZE, &r) == 0;
    }
    ~Scoped()
    {
        if (m_got)
            ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;
    bool ok() const { return m_ok; }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = SIG_DFL;
    bool m_got = false;
    bool m_ok = false;
};

// What a child started under a limit inherits for SIGXFSZ: ignored, or the default action
// (the process ends), as a shell leaves it.
enum class Signal { Ignored, Default };

// For a child that proc starts: set between fork and exec (both survive the exec).
inline void applyTo(QProcess& proc, qint64 bytes, Signal signal = Signal::Ignored)
{
    proc.setChildProcessModifier([bytes, signal] {
        ::signal(SIGXFSZ, signal == Signal::Ignored ? SIG_IGN : SIG_DFL);
        const rlimit r{rlim_t(bytes), rlim_t(bytes)};
        ::setrlimit(RLIMIT_FSIZE, &r);
    });
}

} // namespace filelimit
