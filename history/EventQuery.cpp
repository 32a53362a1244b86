#include "history/EventQuery.h"

#include "unit/RecordText.h"

#include <QDate>
#include <QTime>

namespace
{
int part(qint64 key, qint64 div, int mod)
{
    return int((key / div) % mod);
}
} // namespace

QString EventRow::date() const
{
    return RecordText::pad2(part(eventKey, 1000000, 100)) + QLatin1Char('.') +
           RecordText::pad2(part(eventKey, 100000000, 100)) + QLatin1Char('.') +
           QString::number(eventKey / 10000000000LL);
}

QString EventRow::time() const
{
    return RecordText::pad2(part(eventKey, 10000, 100)) + QLatin1Char(':') +
           RecordText::pad2(part(eventKey, 100, 100)) + QLatin1Char(':') +
           RecordText::pad2(part(eventKey, 1, 100));
}

QDateTime EventRow::moment() const
{
    const QDate d(int(eventKey / 10000000000LL), part(eventKey, 100000000, 100),
                  part(eventKey, 1000000, 100));
    const QTime t(part(eventKey, 10000, 100), part(eventKey, 100, 100), part(eventKey, 1, 100));
    if (!d.isValid() || !t.isValid())
        return {};
    return QDateTime(d, t);
}

EventHistogram::Step EventHistogram::stepFor(const QDateTime& from, const QDateTime& to)
{
    const qint64 days = from.daysTo(to);
    if (days <= 3)
        return Step::Hour;
    if (days <= 400)
        return Step::Day;
    return Step::Month;
}

QDateTime EventHistogram::bucketStart(int i) const
{
    switch (step) {
    case Step::Hour:
        return first.addSecs(3600LL * i);
    case Step::Day:
        return first.addDays(i);
    case Step::Month:
        return first.addMonths(i);
    }
    return first;
}

EventQuery::EventQuery(Archive& archive) : m_archive(archive) {}
