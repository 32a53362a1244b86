// The simulator program: it says when it is ready, answers Modbus TCP and RTU frames for its
// address only, injects the faults it is told to, stops cleanly on SIGTERM, and refuses a
// bad image, a busy port or a bad option with a message and a non-zero exit.
#include "sim/SimUnit.h"
#include "sim/UnitImage.h"
#include "taghub/RtuLink.h"

#include <QProcess>
#include <QSerialPort>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestLvuSim : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void readyAnswersAndStops();
    void injectedFaultsOverTcp();
    void refused_data();
    void refused();
    void rtuOverPtyPair();
    void fullLog_data();
    void fullLog();

private:
    QString m_sim;
    QString m_plant;
};

namespace
{

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

QByteArray mbap(int tid, int unit, const QByteArray& pdu)
{
    QByteArray a;
    a.append(char(tid >> 8)).append(char(tid & 0xFF)).append(char(0)).append(char(0));
    a.append(char((pdu.size() + 1) >> 8)).append(char((pdu.size() + 1) & 0xFF));
    a.append(char(unit));
    return a + pdu;
}

QByteArray rtu(int address, const QByteArray& pdu)
{
    return RtuLink::frame(address, pdu);
}

} // namespace

void TestLvuSim::initTestCase()
{
    m_sim = QStringLiteral(LVU_BINARY_DIR "/lvu-sim");
    m_plant = QStringLiteral(LVU_SOURCE_DIR "/sim/images/plant.json");
    QVERIFY2(QFileInfo(m_sim).isExecutable(),
             "lvu-sim is not built (cmake --build . --target lvu-sim)");
}

// Starts lvu-sim and waits for its ready line; returns what follows "ready on ".
static QString startSim(QProcess& p, const QString& program, const QStringList& args)
{
    p.start(program, args);
    QByteArray out;
    QElapsedTimer t;
    t.start();
    while (!out.contains('\n') && t.elapsed() < 20000 && p.state() != QProcess::NotRunning) {
        QSignalSpy spy(&p, &QProcess::readyReadStandardOutput);
        if (p.bytesAvailable() == 0)
            spy.wait(1000);
        out += p.readAllStandardOutput();
    }
    const QByteArray prefix = "lvu-sim ready on ";
    if (!out.startsWith(prefix))
        return {};
    return QString::fromLatin1(out.mid(prefix.size()).trimmed());
}

// Reads one MBAP frame from the socket (empty after 10 s without one).
static QByteArray readFrame(QTcpSocket& s)
{
    QByteArray buf;
    QElapsedTimer t;
    t.start();
    auto wanted = [&] { return buf.size() < 7 ? 7 : 6 + (uint8_t(buf[4]) << 8 | uint8_t(buf[5])); };
    while (buf.size() < wanted() && t.elapsed() < 10000) {
        QSignalSpy spy(&s, &QTcpSocket::readyRead);
        if (s.bytesAvailable() == 0)
            spy.wait(1000);
        buf += s.read(wanted() - buf.size());
    }
    return buf.size() == wanted() ? buf : QByteArray();
}

static void connectTo(QTcpSocket& s, const QString& at)
{
    s.connectToHost(QHostAddress::LocalHost, quint16(at.section(':', 1).toUInt()));
}

void TestLvuSim::readyAnswersAndStops()
{
    QProcess p;
    const QString at =
        startSim(p, m_sim, {"--tcp", "127.0.0.1:0", "--address", "7", "--log", m_plant});
    QVERIFY2(at.startsWith("127.0.0.1:"), qPrintable(at + p.readAllStandardError()));
    QString error;
    SimUnit reference(*UnitImage::load(m_plant, &error));
    QTcpSocket s;
    connectTo(s, at);
    QTRY_COMPARE_WITH_TIMEOUT(s.state(), QAbstractSocket::ConnectedState, 10000);
    // The trip count and a window of the directory, as the in-process unit answers them.
    const QByteArray requests[] = {hex("03 0076 0001"), hex("10 0010 0002 04 0800 0000"),
                                   hex("04 0010 0003")};
    int tid = 0x1234;
    for (const QByteArray& pdu : requests) {
        s.write(mbap(tid, 7, pdu));
        QCOMPARE(readFrame(s).toHex(' '), mbap(tid, 7, reference.handle(pdu).pdu).toHex(' '));
        ++tid;
    }
    // Another unit id: the answer a gateway gives for a unit it cannot reach.
    s.write(mbap(9, 8, hex("03 0076 0001")));
    QCOMPARE(readFrame(s).toHex(' '), mbap(9, 8, hex("83 0b")).toHex(' '));

    p.terminate(); // SIGTERM
    QTRY_COMPARE_WITH_TIMEOUT(p.state(), QProcess::NotRunning, 10000);
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    const QString log = QString::fromLocal8Bit(p.readAllStandardError());
    QVERIFY2(log.contains("#1 03 00 76 00 01 -> 03 02 00"), qPrintable(log));
}

// Request 1 is dropped, request 2 gets exception 6, request 3 a malformed reply, 4 is normal:
// the replies come for 2, 3 and 4 only, each as injected.
void TestLvuSim::injectedFaultsOverTcp()
{
    QProcess p;
    const QString at = startSim(p, m_sim,
                                {"--tcp", "127.0.0.1:0", "--drop-nth", "1", "--exception-nth", "2",
                                 "--exception-code", "6", "--corrupt-nth", "3", m_plant});
    QVERIFY2(!at.isEmpty(), p.readAllStandardError().constData());
    QTcpSocket s;
    connectTo(s, at);
    QTRY_COMPARE_WITH_TIMEOUT(s.state(), QAbstractSocket::ConnectedState, 10000);
    for (int tid = 1; tid <= 4; ++tid)
        s.write(mbap(tid, 1, hex("03 0076 0001")));
    QCOMPARE(readFrame(s).toHex(' '), mbap(2, 1, hex("83 06")).toHex(' '));
    QCOMPARE(readFrame(s).toHex(' '), mbap(3, 1, hex("03 04 00 4c 00 00")).toHex(' '));
    QCOMPARE(readFrame(s).toHex(' '), mbap(4, 1, hex("03 02 00 4c")).toHex(' '));
    p.terminate();
    QTRY_COMPARE_WITH_TIMEOUT(p.state(), QProcess::NotRunning, 10000);
    QCOMPARE(p.exitCode(), 0);
}

void TestLvuSim::refused_data()
{
    QTest::addColumn<QStringList>("args"); // "%BAD" = a malformed image, "%PORT" = a busy port
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("exitCode");
    const QString plant = QStringLiteral(LVU_SOURCE_DIR "/sim/images/plant.json");
    QTest::newRow("malformed image") << QStringList{"--tcp", "127.0.0.1:0", "%BAD"}
                                     << "bad.json:3:16: missing name separator" << 1;
    QTest::newRow("missing image")
        << QStringList{"/nonexistent/unit.json"} << "/nonexistent/unit.json: cannot be read" << 1;
    QTest::newRow("busy TCP port")
        << QStringList{"--tcp", "%PORT", plant} << "cannot listen on 127.0.0.1:" << 1;
    QTest::newRow("serial device missing") << QStringList{"--serial", "/nonexistent/ttyUSB9", plant}
                                           << "cannot open /nonexistent/ttyUSB9" << 1;
    QTest::newRow("unknown option")
        << QStringList{"--frobnicate", plant} << "Unknown option 'frobnicate'" << 2;
    QTest::newRow("address 248") << QStringList{"--address", "248", plant}
                                 << "bad value \"248\" for --address" << 2;
    QTest::newRow("drop-nth not a number")
        << QStringList{"--drop-nth", "x", plant} << "bad value \"x\" for --drop-nth" << 2;
    QTest::newRow("tcp without port")
        << QStringList{"--tcp", "localhost", plant} << "bad value \"localhost\" for --tcp" << 2;
    QTest::newRow("tcp and serial")
        << QStringList{"--tcp", "127.0.0.1:1", "--serial", "/dev/null", plant}
        << "exclude each other" << 2;
    QTest::newRow("no image") << QStringList{"--tcp", "127.0.0.1:0"} << "exactly one unit image"
                              << 2;
    QTest::newRow("full-log neither shift nor stop")
        << QStringList{"--full-log", "wrap", plant} << "bad value \"wrap\" for --full-log" << 2;
}

void TestLvuSim::refused()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    QFETCH(int, exitCode);
    QTemporaryDir dir;
    QTcpServer busy;
    for (QString& a : args) {
        if (a == "%BAD") {
            a = dir.filePath("bad.json");
            QFile f(a);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("{\n  \"blocks\": [\n    {\"number\" 1}\n  ]\n}\n");
        } else if (a == "%PORT") {
            QVERIFY(busy.listen(QHostAddress::LocalHost, 0));
            a = QStringLiteral("127.0.0.1:%1").arg(busy.serverPort());
        }
    }
    QProcess p;
    p.start(m_sim, args);
    QTRY_COMPARE_WITH_TIMEOUT(p.state(), QProcess::NotRunning, 20000);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QVERIFY2(err.contains(message), qPrintable(err));
    QCOMPARE(p.exitCode(), exitCode);
    if (exitCode == 2)
        QVERIFY2(err.contains("Usage:"), qPrintable(err)); // a bad option shows the usage
    QVERIFY(p.readAllStandardOutput().isEmpty());          // never "ready"
}

// RTU over a pty pair: a frame with a bad CRC and a frame for another address get no
// answer; a good frame for our address gets one with a correct CRC.
void TestLvuSim::rtuOverPtyPair()
{
    const QString socat = QStandardPaths::findExecutable("socat");
    if (socat.isEmpty())
        QSKIP("socat is not installed");
    QTemporaryDir dir;
    const QString a = dir.filePath("a"), b = dir.filePath("b");
    QProcess pair;
    pair.start(socat, {"pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b});
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(a) && QFile::exists(b), 10000);

    QProcess p;
    const QString at = startSim(p, m_sim, {"--serial", a, "--address", "5", m_plant});
    QCOMPARE(at, a);
    QSerialPort port(b);
    QVERIFY(port.open(QIODevice::ReadWrite));

    QByteArray bad = rtu(5, hex("03 0072 0001"));
    bad[bad.size() - 1] = char(bad[bad.size() - 1] ^ 0x55);
    port.write(bad);
    // Frames are told apart by the line's silence: the next ones follow after a pause.
    QTimer::singleShot(50, &port, [&] { port.write(rtu(6, hex("03 0072 0001"))); });
    QTimer::singleShot(100, &port, [&] { port.write(rtu(5, hex("03 0076 0001"))); });
    QByteArray reply;
    QTRY_VERIFY_WITH_TIMEOUT((reply += port.readAll()).size() >= 7, 10000);
    QCOMPARE(reply.toHex(' '), rtu(5, hex("03 02 00 4c")).toHex(' ')); // the trip count, only

    p.terminate();
    QTRY_COMPARE_WITH_TIMEOUT(p.state(), QProcess::NotRunning, 10000);
    QCOMPARE(p.exitCode(), 0);
    pair.terminate();
    QTRY_COMPARE_WITH_TIMEOUT(pair.state(), QProcess::NotRunning, 10000);
}

// A full trip log that goes on logging (a trip every 5 ms): the count stays 1600 and the
// since-reset count grows; shifting (the default) the last record is the newest, stopping it
// stays the one the image held.
void TestLvuSim::fullLog_data()
{
    QTest::addColumn<QStringList>("option");
    QTest::addColumn<bool>("shifts");
    QTest::newRow("default") << QStringList{} << true;
    QTest::newRow("shift") << QStringList{"--full-log", "shift"} << true;
    QTest::newRow("stop") << QStringList{"--full-log", "stop"} << false;
}

void TestLvuSim::fullLog()
{
    QFETCH(QStringList, option);
    QFETCH(bool, shifts);
    QTemporaryDir dir;
    QString error;
    UnitImage image =
        *UnitImage::load(QStringLiteral(LVU_SOURCE_DIR "/sim/images/full.json"), &error);
    image.tripsSinceReset = 100;
    const QString path = dir.filePath("full.json");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(image.toJson());
    }
    QProcess p;
    const QString at = startSim(p, m_sim,
                                QStringList{"--tcp", "127.0.0.1:0", "--add-trip-every", "5"} +
                                    option + QStringList{path});
    QVERIFY2(!at.isEmpty(), p.readAllStandardError().constData());
    QTcpSocket s;
    connectTo(s, at);
    QTRY_COMPARE_WITH_TIMEOUT(s.state(), QAbstractSocket::ConnectedState, 10000);
    int tid = 0;
    auto ask = [&](const QByteArray& pdu) {
        s.write(mbap(++tid, 1, pdu));
        return readFrame(s).mid(7);
    };
    const QByteArray lastTrip = hex("04 357a 0006");
    const QByteArray held = hex("04 0c") + UnitImage::tripBytes(image.trips.last());
    QVERIFY(QTest::qWaitFor([&] { return ask(hex("03 0072 0001")) != hex("03 02 0064"); }, 10000));
    QCOMPARE(ask(hex("03 0076 0001")), hex("03 02 0640"));
    QCOMPARE(ask(lastTrip) != held, shifts);
    p.terminate();
    QTRY_COMPARE_WITH_TIMEOUT(p.state(), QProcess::NotRunning, 10000);
}

QTEST_GUILESS_MAIN(TestLvuSim)
#include "tst_lvusim.moc"
