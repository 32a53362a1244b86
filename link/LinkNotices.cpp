/*
 * Notices indexed by LinkNoticeIndex, in the enum's order, so DownloadCancelled (3) picks the same
 * notice in either language.
 */
#include "link/LinkNotices.h"

using namespace Qt::Literals::StringLiterals;

const LinkNoticeTable LinkNoticesRu{
    u"ЛВУ: журнал срабатываний очищен, чтение с начала"_s,
    u"ЛВУ: журнал неисправностей очищен, чтение с начала"_s,
    u"ЛВУ: журналы очищены, чтение с начала"_s,
    u"Загрузка отменена"_s,
};

// Must keep the order of LinkNoticesRu.
const LinkNoticeTable LinkNoticesEn{
    u"CPU: trips log cleared, reading from its start"_s,
    u"CPU: faults log cleared, reading from its start"_s,
    u"CPU: logs cleared, reading from their start"_s,
    u"Download cancelled"_s,
};
