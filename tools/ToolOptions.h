// What the command-line tools share: the options and texts of --lang, --trips, --faults and
// --archive, the checks of their values, and how they treat outputs and signals.
#pragma once

#include "archive/Archive.h"

#include <QChar>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <array>
#include <cerrno>
#include <csignal>
#include <optional>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace ToolOptions
{
// The shared messages, in a tool's language (0 Russian, 1 English).
struct Messages {
    QString badLang;
    QString password;
    QString cannotWrite; // followed by the path
};
inline const std::array<Messages, 2> MessageSets{{
    {
        QStringLiteral("Язык должен быть ru или en."),
        QStringLiteral("Пароль не указывают в адресе архива; он хранится в ~/.pgpass или в "
                       "файле PGPASSFILE."),
        QStringLiteral("Не удалось записать "),
    },
    {
        QStringLiteral("The language must be ru or en."),
        QStringLiteral("A password does not belong in the archive URL; keep it in ~/.pgpass or "
                       "PGPASSFILE."),
        QStringLiteral("Cannot write "),
    },
}};
inline const Messages& messages(int language)
{
    return MessageSets[language == 0 ? 0 : 1];
}
// lvu-read's own texts are English.
inline const QString& BadLang = MessageSets[1].badLang;
inline const QString& Password = MessageSets[1].password;
inline const QString& CannotWrite = MessageSets[1].cannotWrite;

// --lang ru|en (default ru): the language of the table texts.
inline QCommandLineOption lang()
{
    return QCommandLineOption(QStringLiteral("lang"),
                              QStringLiteral("Language of the table texts: ru or en (default ru)."),
                              QStringLiteral("ru|en"), QStringLiteral("ru"));
}
inline QCommandLineOption trips()
{
    return QCommandLineOption(QStringLiteral("trips"), QStringLiteral("Table file for the trips."),
                              QStringLiteral("FILE"));
}
inline QCommandLineOption faults()
{
    return QCommandLineOption(QStringLiteral("faults"),
                              QStringLiteral("Table file for the faults."), QStringLiteral("FILE"));
}
inline QCommandLineOption archive(const QString& description)
{
    return QCommandLineOption(QStringLiteral("archive"), description, QStringLiteral("URL"));
}

// The language flag --lang asks for (0 ru, 1 en); nothing for any other value.
inline std::optional<int> languageFlag(const QCommandLineParser& parser,
                                       const QCommandLineOption& option)
{
    const QString value = parser.value(option);
    if (value == QLatin1String("ru"))
        return 0;
    if (value == QLatin1String("en"))
        return 1;
    return std::nullopt;
}

// The archive an URL names; nothing when it carries a password, which is refused.
inline std::optional<ArchiveLocation> archiveAt(const QString& url)
{
    const ArchiveLocation where = ArchiveLocation::parse(url);
    if (where.hadPassword)
        return std::nullopt;
    return where;
}

// The file a path names in the end: symbolic links followed (also one that points where
// nothing is yet, as a save follows it), the folder made canonical. Two outputs with the same
// final target are one file.
inline QString finalTarget(const QString& path)
{
    QFileInfo info(path);
    for (int depth = 0; depth < 128 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    if (info.exists())
        return info.canonicalFilePath();
    const QString folder = info.absoluteDir().canonicalPath();
    return folder.isEmpty() ? info.absoluteFilePath() : folder + u'/' + info.fileName();
}

// A control character (a line end, a tab, an escape sequence from a name held by the unit) is
// shown as a blank, so that a terminal or a reader of the lines only ever gets text.
inline QString printable(QString text)
{
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control)
            c = u' ';
    }
    return text;
}

// A file size limit (or a full disk under one) is a write that fails with its reason, never
// the end of the tool by SIGXFSZ: the old files are then kept and the failure reported.
inline void ignoreFileSizeSignal()
{
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

// A standard stream closed by whoever started the tool is held by /dev/null, opened for
// reading only: the files and sockets the tool opens never take its number (messages would go
// into the archive's file, the unit's connection or the tool's own signal socket), a write to
// it fails as on a closed stream (EBADF), and stdin reads nothing.
inline void holdClosedStandardStreams()
{
#ifdef Q_OS_UNIX
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int held = ::open("/dev/null", O_RDONLY); // the lowest number free: this one
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
#endif
}
} // namespace ToolOptions
