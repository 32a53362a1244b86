// lvu-read: the download without windows writes both tables byte for byte (data rows only,
// Windows-1251, CR LF); a failed connect or download exits non-zero and writes no file.
#include "../link/LinkRig.h"

#include <QDir>
#include <QProcess>

using namespace rig;
using namespace Qt::Literals::StringLiterals;

namespace
{

QString tool()
{
    return QStringLiteral(LVU_BINARY_DIR "/lvu-read");
}

QByteArray fileText(const std::vector<LogTable::Row>& rows)
{
    QByteArray out;
    for (const LogTable::Row& r : rows)
        out += toUnit(r[0] + u';' + r[1] + u';' + r[2]) + "\r\n";
    return out;
}

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

struct Run {
    int code = -1;
    QString err;
};

Run run(const QStringList& args)
{
    QProcess p;
    p.start(tool(), args);
    Run r;
    if (!p.waitForFinished(120000))
        return r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

class TestLvuRead : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (!QFile::exists(tool()))
            QSKIP("lvu-read is not built");
    }

    // The plant of the DEMO unit, in both languages.
    void plantFiles_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<int>("language");
        QTest::newRow("ru") << u"ru"_s << 0;
        QTest::newRow("en") << u"en"_s << 1;
    }
    void plantFiles()
    {
        QFETCH(QString, lang);
        QFETCH(int, language);
        QTemporaryDir dir;
        const QString trips = dir.filePath(u"trips.csv"_s), faults = dir.filePath(u"faults.csv"_s);
        const Run r = run({u"--port"_s, u"DEMO"_s, u"--lang"_s, lang, u"--trips"_s, trips,
                           u"--faults"_s, faults});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const UnitImage img = loadImage(image(u"plant.json"_s));
        QCOMPARE(contents(trips), fileText(expectedTrips(img, language)));
        QCOMPARE(contents(faults), fileText(expectedFaults(img, language)));
        QVERIFY(r.err.contains(statusTextsFor(language)[13]));
    }

    // The same through lvu-sim over TCP, with a unit address given on the command line.
    void overTcpWithAddress()
    {
        QProcess sim;
        const QString where = startSim(sim, image(u"plant.json"_s), {u"--address"_s, u"7"_s});
        if (where.isEmpty())
            QSKIP("lvu-sim is not built");
        QTemporaryDir dir;
        const QString trips = dir.filePath(u"t.csv"_s), faults = dir.filePath(u"f.csv"_s);
        const Run r = run({u"--port"_s, where, u"--address"_s, u"7"_s, u"--trips"_s, trips,
                           u"--faults"_s, faults});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const UnitImage img = loadImage(image(u"plant.json"_s));
        QCOMPARE(contents(trips), fileText(expectedTrips(img, 0)));
        sim.terminate();
        sim.waitForFinished(5000);
    }

    // Failures: the reason on stderr, a non-zero exit, no file (an existing one untouched).
    void failures()
    {
        QTemporaryDir dir;
        const QString trips = dir.filePath(u"t.csv"_s), faults = dir.filePath(u"f.csv"_s);
        {
            QFile old(faults);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        // A port that cannot be opened.
        Run r = run({u"--port"_s, dir.filePath(u"no-such-port"_s), u"--trips"_s, trips,
                     u"--faults"_s, faults});
        QCOMPARE(r.code, 2);
        QVERIFY(r.err.contains(StatusTextsRu[26]));
        QVERIFY(!QFile::exists(trips));
        QCOMPARE(contents(faults), QByteArray("old"));

        // Missing arguments.
        QCOMPARE(run({u"--trips"_s, trips}).code, 1);
        QCOMPARE(run({u"--address"_s, u"300"_s, u"--trips"_s, trips, u"--faults"_s, faults}).code,
                 1);

        // A download that fails half way (lvu-sim answers the 20th request with a malformed reply).
        QProcess sim;
        const QString where = startSim(sim, image(u"plant.json"_s), {u"--corrupt-nth"_s, u"20"_s});
        if (where.isEmpty())
            return;
        r = run({u"--port"_s, where, u"--trips"_s, trips, u"--faults"_s, faults});
        QCOMPARE(r.code, 3);
        bool named = false;
        for (const QString& t : FailureTexts)
            named = named || r.err.contains(t);
        QVERIFY2(named, qPrintable(r.err));
        QVERIFY(!QFile::exists(trips));
        QCOMPARE(contents(faults), QByteArray("old"));
        sim.terminate();
        sim.waitForFinished(5000);
    }

    // A device path far longer than 63 characters (as /dev/serial/by-id/ names are) reaches
    // the unit: lvu-sim over Modbus RTU on a socat pty pair whose link has such a name.
    void longDevicePath()
    {
        QTemporaryDir dir;
        const QString ours = dir.filePath(
            u"usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0-of-the-protection-cabinet-twelve-"
            "and-a-name-as-long-as-a-by-id-link-may-be"_s);
        QVERIFY(ours.size() > 140);
        const QString unit = dir.filePath(u"unit"_s);
        QProcess cable;
        cable.start(u"socat"_s,
                    {u"pty,raw,echo=0,link="_s + ours, u"pty,raw,echo=0,link="_s + unit});
        if (!cable.waitForStarted(5000))
            QSKIP("socat is not installed");
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(ours) && QFile::exists(unit); }, 10000));
        QProcess sim;
        sim.start(simPath, {u"--serial"_s, unit, u"--baud"_s, u"19200"_s, image(u"plant.json"_s)});
        QVERIFY(QTest::qWaitFor([&] { return sim.canReadLine(); }, 10000));
        const QString trips = dir.filePath(u"t.csv"_s), faults = dir.filePath(u"f.csv"_s);
        const Run r = run({u"--port"_s, ours, u"--trips"_s, trips, u"--faults"_s, faults});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const UnitImage img = loadImage(image(u"plant.json"_s));
        QCOMPARE(contents(trips), fileText(expectedTrips(img, 0)));
        QCOMPARE(contents(faults), fileText(expectedFaults(img, 0)));
        sim.kill();
        sim.waitForFinished(5000);
        cable.kill();
        cable.waitForFinished(5000);
    }

    // A port name that tavin.xml cannot hold whole is refused before anything is asked,
    // with a message naming it; no file is written.
    void unusablePortNames_data()
    {
        QTest::addColumn<QString>("port");
        QTest::newRow("quote") << u"/dev/tty\"S0"_s;
        QTest::newRow("not in Windows-1251") << u"/dev/串口0"_s;
        QTest::newRow("longer than any path") << u"/dev/"_s + QString(4100, u'p');
    }
    void unusablePortNames()
    {
        QFETCH(QString, port);
        QTemporaryDir dir;
        const QString trips = dir.filePath(u"t.csv"_s), faults = dir.filePath(u"f.csv"_s);
        const Run r = run({u"--port"_s, port, u"--trips"_s, trips, u"--faults"_s, faults});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(u"\""_s + port + u"\""_s), qPrintable(r.err.left(300)));
        QVERIFY(!QFile::exists(trips));
        QVERIFY(!QFile::exists(faults));
    }
};

QTEST_GUILESS_MAIN(TestLvuRead)
#include "tst_lvuread.moc"
