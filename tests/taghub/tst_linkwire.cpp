// The data-server layer on real wires: lvu-sim over Modbus TCP on loopback and over Modbus
// RTU on a socat pty pair. Same commands, same results as in process; the unit's faults and a
// vanishing port give one notice each with the right status.
#include "common/LinkRig.h"
#include "sim/SimUnit.h"
#include "taghub/TagHub.h"
#include "unit/UnitMap.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

namespace
{

const QString SimBinary = QStringLiteral(LVU_BINARY_DIR "/lvu-sim");
const QString PlantImage = QStringLiteral(LVU_SOURCE_DIR "/sim/images/plant.json");
constexpr int Timeout = 400;
// Well past the 63 characters port names were once cut to.
const QString LongPortName = QStringLiteral(
    "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0-of-the-protection-cabinet-number-twelve");
constexpr int Wait = 20000;

using rig::NoticeTaker;

// A helper process that ends with the test, even when the test dies.
std::unique_ptr<QProcess> helperProcess()
{
    auto p = std::make_unique<QProcess>();
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
#ifdef Q_OS_LINUX
    p->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
    return p;
}

void stopProcess(std::unique_ptr<QProcess>& p)
{
    if (!p)
        return;
    if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(5000); // test-side cleanup of a child process
    }
    p.reset();
}

} // namespace

class TestLinkWire : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_sim;
    std::unique_ptr<QProcess> m_socat;
    QString m_kind;     // what runs: "tcp" or "rtu", with which options
    QString m_tcpWhere; // where the last TCP unit listened
    QStringList m_options;
    NoticeTaker m_rx;
    int m_issued = 0;
    std::optional<UnitImage> m_image;

    TagHub& hub() { return TagHub::instance(); }

    void stopAll()
    {
        stopProcess(m_sim);
        stopProcess(m_socat);
        m_kind.clear();
    }

    // Starts lvu-sim (and for RTU the pty pair) and writes tavin.xml that leads to it. With
    // `again`, on the same TCP port or pty path as the unit before.
    bool startUnit(const QString& kind, const QStringList& options, bool again = false)
    {
        if (m_kind == kind && m_options == options && m_sim && m_sim->state() == QProcess::Running)
            return true;
        stopAll();
        QStringList args;
        QString clientPort;
        if (kind == QLatin1String("rtu")) {
            // Our end under a long name, as /dev/serial/by-id/ names are.
            const QString a = m_dir.filePath(LongPortName), b = m_dir.filePath("pty-b");
            QFile::remove(a);
            QFile::remove(b);
            m_socat = helperProcess();
            m_socat->start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + a,
                                                     QStringLiteral("pty,raw,echo=0,link=") + b});
            if (!QTest::qWaitFor([&] { return QFile::exists(a) && QFile::exists(b); }, Wait))
                return false;
            args << QStringLiteral("--serial") << b << QStringLiteral("--baud")
                 << QStringLiteral("115200");
            clientPort = a;
        } else {
            args << QStringLiteral("--tcp")
                 << (again && !m_tcpWhere.isEmpty() ? m_tcpWhere : QStringLiteral("127.0.0.1:0"));
        }
        args << QStringLiteral("--address") << QStringLiteral("7") << options << PlantImage;
        m_sim = helperProcess();
        if (options.contains(QStringLiteral("--log")))
            m_sim->setProcessChannelMode(QProcess::SeparateChannels);
        m_sim->start(SimBinary, args);
        QByteArray out;
        const bool ready = QTest::qWaitFor(
            [&] {
                out += m_sim->readAllStandardOutput();
                return out.contains('\n') || m_sim->state() == QProcess::NotRunning;
            },
            Wait);
        const qsizetype at = out.indexOf("ready on ");
        if (!ready || at < 0) {
            qWarning("lvu-sim did not start: %s", out.constData());
            return false;
        }
        if (kind != QLatin1String("rtu")) {
            clientPort = QString::fromLatin1(out.mid(at + 9).trimmed());
            m_tcpWhere = clientPort;
        }
        QFile f(m_dir.filePath("tavin.xml"));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        f.write("<?xml version=\"1.0\" encoding=\"cp1251\"?>\r\n<port name=\"" +
                clientPort.toLocal8Bit() +
                "\" baud=\"115200\" parity=\"N\"  stop=\"2\" </port>\r\n<modbus   adres= \"7\" "
                "</modbus>\r\n<ftdi_device use=\"0\" </ftdi_device>\r\n");
        m_kind = kind;
        m_options = options;
        return true;
    }

    void issue(int code, int p4 = 0, int p5 = 0, int p6 = 0)
    {
        rig::writeCommand(code, p4, p5, p6);
        ++m_issued;
    }
    uint32_t run(int code, int p4 = 0, int p5 = 0, int p6 = 0)
    {
        issue(code, p4, p5, p6);
        if (!QTest::qWaitFor([&] { return m_rx.count() >= m_issued; }, Wait))
            return 0xDEAD;
        return m_rx.statuses.last();
    }
    QList<uint> results(int n) { return rig::tagResults(n); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        if (!QFile::exists(SimBinary))
            QSKIP("lvu-sim is not built");
        QString error;
        m_image = UnitImage::load(PlantImage, &error);
        QVERIFY2(m_image, qPrintable(error));
    }

    void init()
    {
        hub().reset();
        hub().setConfigPath(m_dir.filePath("tavin.xml"));
        hub().setResponseTimeout(Timeout);
        m_rx.statuses.clear();
        BindNotifyWindow(&m_rx);
        m_issued = 0;
        if (QByteArray(QTest::currentDataTag()).startsWith("rtu") &&
            QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty())
            QSKIP("socat is not installed");
    }

    void cleanupTestCase()
    {
        hub().reset();
        stopAll();
    }

    void commands_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("pointer");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("p4");
        QTest::addColumn<int>("p5");
        QTest::addColumn<int>("p6");
        QTest::addColumn<uint>("status");
        QTest::addColumn<QList<uint>>("words");
        if (!m_image)
            return;
        SimUnit unit(*m_image);
        const QByteArray& mem = unit.memory();
        auto window = [&](int p, int n) { return rig::windowWords(mem, p, n); };
        const uint ok = LinkStatus::Ok;
        const int trips = int(m_image->trips.size()), faults = int(m_image->faults.size());
        for (const QString& kind : {QStringLiteral("tcp"), QStringLiteral("rtu")}) {
            const QByteArray k = kind.toLatin1();
            QTest::addRow("%s: set address, read 2 words", k.constData())
                << kind << 2048 << 3 << UnitMap::readWordsParam(2) << 0 << 0 << ok
                << window(2048, 2);
            QTest::addRow("%s: read 9 words at an odd address", k.constData())
                << kind << 2051 << 3 << UnitMap::readWordsParam(9) << 0 << 0 << ok
                << window(2051, 9);
            for (int v : {UnitMap::TripsSinceReset, UnitMap::FaultsSinceReset, UnitMap::TripCount,
                          UnitMap::FaultCount})
                QTest::addRow("%s: variable %d", k.constData(), v)
                    << kind << -1 << 4 << UnitMap::readVariableParam(v) << 0 << 0 << ok
                    << QList<uint>{unit.holdingRegister(v)};
            QTest::addRow("%s: last trip record", k.constData())
                << kind << -1 << 6 << 1 << trips - 1 << 12 << ok
                << rig::recordWords(UnitImage::tripBytes(m_image->trips.last()));
            QTest::addRow("%s: first fault record", k.constData())
                << kind << -1 << 6 << 0 << 0 << 18 << ok
                << rig::recordWords(UnitImage::faultBytes(m_image->faults.first()));
            QTest::addRow("%s: fault record past the count", k.constData())
                << kind << -1 << 6 << 0 << faults << 18 << ok << QList<uint>(9, 0);
            QTest::addRow("%s: fault record beyond the capacity", k.constData())
                << kind << -1 << 6 << 0 << 520 << 18 << uint(LinkStatus::ExceptionBase + 2)
                << QList<uint>{};
        }
    }
    void commands()
    {
        QFETCH(QString, kind);
        QFETCH(int, pointer);
        QFETCH(int, code);
        QFETCH(int, p4);
        QFETCH(int, p5);
        QFETCH(int, p6);
        QFETCH(uint, status);
        QFETCH(QList<uint>, words);
        QVERIFY(startUnit(kind, {}));
        QCOMPARE(run(2), LinkStatus::Ok);
        if (pointer >= 0)
            QCOMPARE(run(UnitMap::SetAddress, UnitMap::SetAddressParam, pointer), LinkStatus::Ok);
        QCOMPARE(run(code, p4, p5, p6), status);
        QCOMPARE(results(int(words.size())), words);
        QCOMPARE(m_rx.count(), m_issued);
    }

    // The unit misbehaves on every request (or on one): status of the failed command, and the
    // next sound request works.
    void unitFaults_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<uint>("status");
        QTest::addColumn<bool>("recovers"); // the fault hits one request only
        for (const QString& kind : {QStringLiteral("tcp"), QStringLiteral("rtu")}) {
            const QByteArray k = kind.toLatin1();
            QTest::addRow("%s: no answer", k.constData())
                << kind << QStringList{"--drop-every", "1"} << uint(LinkStatus::NoAnswer) << false;
            QTest::addRow("%s: exception 4", k.constData())
                << kind << QStringList{"--exception-every", "1"}
                << uint(LinkStatus::ExceptionBase + 4) << false;
            QTest::addRow("%s: nonsense reply, then sound again", k.constData())
                << kind << QStringList{"--corrupt-nth", "1"} << uint(LinkStatus::BadReply) << true;
            // Later than both sends and, over RTU, the drain between them wait.
            QTest::addRow("%s: answers too late", k.constData())
                << kind << QStringList{"--delay", QString::number(3 * Timeout + 300)}
                << uint(LinkStatus::NoAnswer) << false;
        }
    }
    void unitFaults()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, options);
        QFETCH(uint, status);
        QFETCH(bool, recovers);
        // A fresh unit, so that request numbers count from this test's first request.
        stopAll();
        QVERIFY(startUnit(kind, options));
        QCOMPARE(run(2), LinkStatus::Ok);
        QCOMPARE(run(UnitMap::ReadVariable, UnitMap::readVariableParam(UnitMap::TripCount)),
                 status);
        if (recovers) {
            QCOMPARE(run(UnitMap::ReadVariable, UnitMap::readVariableParam(UnitMap::TripCount)),
                     LinkStatus::Ok);
            QCOMPARE(tagResult(AcquireTagArea(), 0), uint(m_image->trips.size()));
        }
        QCOMPARE(m_rx.count(), m_issued);
        QCOMPARE(hub().commandsDone(), quint64(m_issued));
        stopAll();
    }

    // The unit goes away in the middle of a command (the simulator or the pty pair killed):
    // the command fails with status 2 and the port is closed; every command after it tries
    // the port again, failing with status 2 while the unit is away, and the first one after
    // the unit is back on the same port (or pty path) works, with no connect.
    void portVanishes_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("tcp: simulator killed") << QStringLiteral("tcp");
        QTest::newRow("rtu: pty pair killed") << QStringLiteral("rtu");
    }
    void portVanishes()
    {
        QFETCH(QString, kind);
        stopAll();
        QVERIFY(startUnit(kind, {"--delay", QString::number(Timeout / 2)}));
        QCOMPARE(run(2), LinkStatus::Ok);
        issue(UnitMap::ReadVariable, UnitMap::readVariableParam(UnitMap::TripCount));
        if (kind == QLatin1String("rtu"))
            stopProcess(m_socat);
        else
            stopProcess(m_sim);
        QTRY_COMPARE_WITH_TIMEOUT(m_rx.count(), m_issued, Wait);
        QCOMPARE(m_rx.statuses.last(), LinkStatus::PortNotOpen);
        QTRY_COMPARE(hub().openPort(), QString());
        QCOMPARE(run(UnitMap::ReadVariable, UnitMap::readVariableParam(UnitMap::TripCount)),
                 LinkStatus::PortNotOpen);
        QCOMPARE(run(UnitMap::ReadWords, UnitMap::readWordsParam(2)), LinkStatus::PortNotOpen);
        stopAll();
        QVERIFY(startUnit(kind, {}, true));
        QCOMPARE(run(UnitMap::ReadVariable, UnitMap::readVariableParam(UnitMap::TripCount)),
                 LinkStatus::Ok);
        QCOMPARE(tagResult(AcquireTagArea(), 0), uint(m_image->trips.size()));
        QVERIFY(!hub().openPort().isEmpty());
        QCOMPARE(run(UnitMap::ReadVariable, UnitMap::readVariableParam(UnitMap::FaultCount)),
                 LinkStatus::Ok);
        QCOMPARE(tagResult(AcquireTagArea(), 0), uint(m_image->faults.size()));
        QCOMPARE(m_rx.count(), m_issued);
        stopAll();
    }

    // A reply later than its timeout never answers a later request: over RTU the link waits
    // for the late answer (or for the line to stay silent) before it sends again, over TCP
    // the transaction id tells the answers apart. Each variable read returns its own value.
    void lateReplies_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("options");
        for (const QString& kind : {QStringLiteral("tcp"), QStringLiteral("rtu")}) {
            const QByteArray k = kind.toLatin1();
            QTest::addRow("%s: one reply 1.5 timeouts late", k.constData())
                << kind
                << QStringList{"--late-nth", "2", "--late-ms", QString::number(3 * Timeout / 2)};
            QTest::addRow("%s: one reply 2.5 timeouts late", k.constData())
                << kind
                << QStringList{"--late-nth", "2", "--late-ms", QString::number(5 * Timeout / 2)};
            QTest::addRow("%s: every reply 1.5 timeouts late", k.constData())
                << kind << QStringList{"--delay", QString::number(3 * Timeout / 2)};
        }
        // Over RTU the first send's answer is still taken while the second send waits; the
        // second's, coming after it, is waited out before the next request.
        QTest::newRow("rtu: every reply 2.5 timeouts late")
            << QStringLiteral("rtu") << QStringList{"--delay", QString::number(5 * Timeout / 2)};
    }
    void lateReplies()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, options);
        stopAll();
        QVERIFY(startUnit(kind, options));
        QCOMPARE(run(2), LinkStatus::Ok);
        SimUnit unit(*m_image);
        const int variables[] = {UnitMap::TripsSinceReset, UnitMap::FaultsSinceReset,
                                 UnitMap::TripCount,       UnitMap::FaultCount,
                                 UnitMap::TripsSinceReset, UnitMap::TripCount};
        for (int v : variables)
            for (int w : variables)
                if (v != w)
                    QVERIFY(unit.holdingRegister(v) != unit.holdingRegister(w));
        for (int v : variables) {
            QCOMPARE(run(UnitMap::ReadVariable, UnitMap::readVariableParam(v)), LinkStatus::Ok);
            QCOMPARE(tagResult(AcquireTagArea(), 0), uint(unit.holdingRegister(v)));
        }
        QCOMPARE(m_rx.count(), m_issued);
        stopAll();
    }

    // A unit answering just within the timeout of a second is answered by its first send:
    // nothing is sent again before the full second from the moment the request left.
    void fullTimeout_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("tcp") << QStringLiteral("tcp");
        QTest::newRow("rtu") << QStringLiteral("rtu");
    }
    void fullTimeout()
    {
        QFETCH(QString, kind);
        constexpr int Second = 1000, Reads = 8;
        stopAll();
        QVERIFY(startUnit(kind, {"--log", "--delay", QString::number(Second - 40)}));
        hub().setResponseTimeout(Second);
        QCOMPARE(run(2), LinkStatus::Ok);
        for (int i = 0; i < Reads; ++i) {
            QCOMPARE(run(UnitMap::ReadVariable, UnitMap::readVariableParam(UnitMap::TripCount)),
                     LinkStatus::Ok);
            QCOMPARE(tagResult(AcquireTagArea(), 0), uint(m_image->trips.size()));
        }
        QTest::qWait(0);
        const QByteArray log = m_sim->readAllStandardError();
        QCOMPARE(int(log.count("lvu-sim: #")), Reads);
        stopAll();
    }

    // Over TCP a reply framed wrong or meant for someone else fails its command with status
    // 3 (or, bytes trailing a sound reply, the stream is dropped after it); a stream that
    // cannot be framed any more is closed, and the commands after it work on a new
    // connection.
    void tcpFraming_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<uint>("status");
        const uint bad = LinkStatus::BadReply;
        QTest::newRow("header only") << QStringLiteral("header-only") << bad;
        QTest::newRow("bytes trailing a sound reply")
            << QStringLiteral("trailing") << uint(LinkStatus::Ok);
        QTest::newRow("length too long") << QStringLiteral("long-length") << bad;
        QTest::newRow("length too short") << QStringLiteral("short-length") << bad;
        QTest::newRow("another unit id") << QStringLiteral("other-unit") << bad;
        QTest::newRow("protocol id 1") << QStringLiteral("other-protocol") << bad;
        QTest::newRow("another transaction id") << QStringLiteral("other-transaction") << bad;
    }
    void tcpFraming()
    {
        QFETCH(QString, fault);
        QFETCH(uint, status);
        stopAll();
        QVERIFY(
            startUnit(QStringLiteral("tcp"), {"--frame-fault-nth", "1", "--frame-fault", fault}));
        QCOMPARE(run(2), LinkStatus::Ok);
        QCOMPARE(run(UnitMap::ReadVariable, UnitMap::readVariableParam(UnitMap::TripCount)),
                 status);
        if (status == LinkStatus::Ok)
            QCOMPARE(tagResult(AcquireTagArea(), 0), uint(m_image->trips.size()));
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(run(UnitMap::ReadVariable, UnitMap::readVariableParam(UnitMap::FaultCount)),
                     LinkStatus::Ok);
            QCOMPARE(tagResult(AcquireTagArea(), 0), uint(m_image->faults.size()));
            QCOMPARE(run(UnitMap::ReadWords, UnitMap::readWordsParam(2)), LinkStatus::Ok);
        }
        QCOMPARE(m_rx.count(), m_issued);
        QCOMPARE(hub().commandsDone(), quint64(m_issued));
        stopAll();
    }

    // Another slave address than the unit's: over TCP the gateway answers exception 0x0B;
    // over RTU nobody answers.
    void otherSlaveAddress_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<uint>("status");
        QTest::newRow("tcp") << QStringLiteral("tcp") << uint(LinkStatus::ExceptionBase + 0x0B);
        QTest::newRow("rtu") << QStringLiteral("rtu") << uint(LinkStatus::NoAnswer);
    }
    void otherSlaveAddress()
    {
        QFETCH(QString, kind);
        QFETCH(uint, status);
        QVERIFY(startUnit(kind, {}));
        QFile f(m_dir.filePath("tavin.xml"));
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray text = f.readAll();
        text.replace("adres= \"7\"", "adres= \"8\"");
        f.resize(0);
        f.write(text);
        f.close();
        QCOMPARE(run(2), LinkStatus::Ok);
        QCOMPARE(run(UnitMap::ReadVariable, UnitMap::readVariableParam(UnitMap::TripCount)),
                 status);
        stopAll();
    }
};

QTEST_GUILESS_MAIN(TestLinkWire)
#include "tst_linkwire.moc"
