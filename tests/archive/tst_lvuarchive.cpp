// lvu-archive against an archive that lvu-read filled from lvu-sim: units lists the unit with
// its first block's name; export writes the same rows lvu-read wrote (in time order), only
// those within --from/--to, in either language; bad arguments and a password are refused.
#include "../link/LinkRig.h"

using namespace rig;
using namespace Qt::Literals::StringLiterals;

namespace
{
const QString readPath = QStringLiteral(LVU_BINARY_DIR "/lvu-read");
const QString archivePath = QStringLiteral(LVU_BINARY_DIR "/lvu-archive");

QStringList lines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {u"<missing>"_s};
    QString text = QString::fromLatin1(f.readAll()); // byte for byte
    QStringList out = text.split(u"\r\n"_s);
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

// dd.MM.yyyy;hh:mm:ss;... as a sortable key.
QString key(const QString& line)
{
    return line.mid(6, 4) + line.mid(3, 2) + line.left(2) + line.mid(11, 8);
}
} // namespace

class TestLvuArchive : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QProcess m_sim;
    QString m_archive;

    int run(const QString& program, const QStringList& args, QString* out = nullptr,
            QString* err = nullptr)
    {
        QProcess p;
        p.start(program, args);
        if (!p.waitForFinished(120000))
            return -1;
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput());
        if (err)
            *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitCode();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!QFile::exists(readPath) || !QFile::exists(archivePath) || !QFile::exists(simPath))
            QSKIP("lvu-read, lvu-archive and lvu-sim are not built");
        const QString where = startSim(m_sim, image(u"plant.json"_s));
        QVERIFY(!where.isEmpty());
        m_archive = m_dir.filePath(u"archive.sqlite"_s);
        for (const QString& lang : {u"ru"_s, u"en"_s}) {
            QString err;
            QCOMPARE(run(readPath,
                         {u"--port"_s, where, u"--lang"_s, lang, u"--archive"_s, m_archive,
                          u"--trips"_s, m_dir.filePath(u"read-trips-%1.csv"_s.arg(lang)),
                          u"--faults"_s, m_dir.filePath(u"read-faults-%1.csv"_s.arg(lang))},
                         nullptr, &err),
                     0);
        }
    }
    void cleanupTestCase() { stop(m_sim); }

    void units()
    {
        QString out;
        QCOMPARE(run(archivePath, {u"--archive"_s, m_archive, u"units"_s}, &out), 0);
        const QStringList rows = out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), 1);
        const QStringList fields = rows[0].split(u'\t');
        QCOMPARE(fields.size(), 3);
        QCOMPARE(fields[0], u"1"_s);
        QCOMPARE(fields[1], u"Блок центральный БЦ-1"_s);
        const QDateTime last = QDateTime::fromString(fields[2], u"yyyy-MM-dd HH:mm:ss"_s);
        QVERIFY(last.isValid());
        QVERIFY(qAbs(last.secsTo(QDateTime::currentDateTime())) < 600);
    }

    void exportRange_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QStringList>("range");
        QTest::addColumn<QString>("from"); // the range as keys of key()
        QTest::addColumn<QString>("to");
        QTest::newRow("everything, ru") << u"ru"_s << QStringList{} << u""_s << u"9"_s;
        QTest::newRow("everything, en") << u"en"_s << QStringList{} << u""_s << u"9"_s;
        QTest::newRow("one day") << u"ru"_s
                                 << QStringList{u"--from"_s, u"2014-01-03"_s, u"--to"_s,
                                                u"2014-01-03"_s}
                                 << u"20140103"_s << u"20140103~"_s;
        QTest::newRow("to the second") << u"en"_s
                                       << QStringList{u"--from"_s, u"2014-01-03T04:15:40"_s,
                                                      u"--to"_s, u"2014-01-05T12:00:00"_s}
                                       << u"2014010304:15:40"_s << u"2014010512:00:00"_s;
        QTest::newRow("nothing") << u"ru"_s << QStringList{u"--from"_s, u"2030-01-01"_s}
                                 << u"2030"_s << u"9"_s;
    }
    void exportRange()
    {
        QFETCH(QString, lang);
        QFETCH(QStringList, range);
        QFETCH(QString, from);
        QFETCH(QString, to);
        const QString trips = m_dir.filePath(u"x-trips.csv"_s);
        const QString faults = m_dir.filePath(u"x-faults.csv"_s);
        QString err;
        QCOMPARE(run(archivePath,
                     QStringList{u"--archive"_s, m_archive, u"export"_s, u"--unit"_s, u"1"_s,
                                 u"--lang"_s, lang, u"--trips"_s, trips, u"--faults"_s, faults} +
                         range,
                     nullptr, &err),
                 0);
        for (const auto& [got, read] :
             {std::pair{trips, m_dir.filePath(u"read-trips-%1.csv"_s.arg(lang))},
              std::pair{faults, m_dir.filePath(u"read-faults-%1.csv"_s.arg(lang))}}) {
            QStringList want;
            for (const QString& l : lines(read))
                if (key(l) >= from && key(l) <= to)
                    want << l;
            std::stable_sort(want.begin(), want.end(),
                             [](const QString& a, const QString& b) { return key(a) < key(b); });
            const QStringList have = QFile(got).size() == 0 ? QStringList{} : lines(got);
            QCOMPARE(have, want);
        }
    }

    void refused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::newRow("no command") << QStringList{} << 1;
        QTest::newRow("export without files") << QStringList{u"export"_s, u"--unit"_s, u"1"_s} << 1;
        QTest::newRow("bad time") << QStringList{u"export"_s, u"--unit"_s,     u"1"_s,
                                                 u"--from"_s, u"03.01.2014"_s, u"--trips"_s,
                                                 u"t"_s,      u"--faults"_s,   u"f"_s}
                                  << 1;
        QTest::newRow("no such unit")
            << QStringList{u"export"_s, u"--unit"_s,   u"7"_s, u"--trips"_s,
                           u"t"_s,      u"--faults"_s, u"f"_s}
            << 3;
    }
    void refused()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QCOMPARE(run(archivePath, QStringList{u"--archive"_s, m_archive} + args), status);
    }

    void passwordRefused()
    {
        QString err;
        QCOMPARE(run(archivePath,
                     {u"--archive"_s, u"postgresql://lvu:secret@127.0.0.1/x"_s, u"units"_s},
                     nullptr, &err),
                 1);
        QVERIFY(err.contains(u"pgpass"_s));
    }
};

QTEST_GUILESS_MAIN(TestLvuArchive)
#include "tst_lvuarchive.moc"
