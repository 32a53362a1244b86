// A wake-up after a span shorter than a millisecond. Timers count whole milliseconds and
// the event loop may round their wait up, which at 115200 baud costs a sixth of a
// transaction; on Linux a timerfd watched by the event loop wakes to the microsecond.
// Elsewhere it falls back to a precise timer rounded up to whole milliseconds.
#pragma once

#include <QObject>
#include <QTimer>

class QSocketNotifier;

class PreciseWake : public QObject
{
    Q_OBJECT
public:
    explicit PreciseWake(QObject* parent = nullptr);
    ~PreciseWake() override;

    void start(qint64 ns);
    void stop();
    bool isActive() const { return m_active; }

Q_SIGNALS:
    void due();

private:
    void fire();

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QTimer m_timer;
    bool m_active = false;
};
