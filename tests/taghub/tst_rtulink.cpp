// Modbus RTU framing on a socat pty pair, the test playing the unit byte by byte: replies in
// pieces, frames of other slaves, damaged frames, short and unknown frames, and the line's
// 3.5-character silence before every request.
#include "taghub/RtuLink.h"
#include "taghub/TagHub.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

namespace
{

constexpr int Address = 7;
constexpr int Timeout = 300;
constexpr int Wait = 10000;

// The request of every case: read 2 input registers at 0x0010.
const QByteArray Request = QByteArray::fromHex("0400100002");

QByteArray frameOf(int address, const QByteArray& pdu)
{
    return RtuLink::frame(address, pdu);
}

QByteArray damaged(QByteArray f)
{
    f[f.size() - 1] = char(f.at(f.size() - 1) ^ 0x5A);
    return f;
}

// What the unit does with each request it receives: the pieces it writes, with pauses (ms)
// before each; an empty list means silence.
struct Piece {
    int pauseMs;
    QByteArray bytes;
};
using Answer = QList<Piece>;

} // namespace

Q_DECLARE_METATYPE(Answer)

class TestRtuLink : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QProcess m_socat;
    QString m_ours, m_unit;

    LinkTarget target(int baud) const
    {
        LinkTarget t;
        t.kind = LinkTarget::Serial;
        t.port = m_ours;
        t.baud = baud;
        t.address = Address;
        return t;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_ours = m_dir.filePath(QStringLiteral("ours"));
        m_unit = m_dir.filePath(QStringLiteral("unit"));
#ifdef Q_OS_LINUX
        m_socat.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
        m_socat.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + m_ours,
                                                QStringLiteral("pty,raw,echo=0,link=") + m_unit});
        QVERIFY2(
            QTest::qWaitFor([&] { return QFile::exists(m_ours) && QFile::exists(m_unit); }, Wait),
            "socat is needed");
    }

    void cleanupTestCase()
    {
        m_socat.kill();
        m_socat.waitForFinished(5000);
    }

    // Frames against a worked example of the Modbus serial line guide and two more computed
    // by hand: the CRC is what every unit checks.
    void frameKnownAnswers_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<QByteArray>("pdu");
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("guide example")
            << 0x11 << QByteArray::fromHex("03006b0003") << QByteArray::fromHex("1103006b00037687");
        QTest::newRow("read 1 register")
            << 1 << QByteArray::fromHex("0300000001") << QByteArray::fromHex("010300000001840a");
        QTest::newRow("read 10 registers")
            << 1 << QByteArray::fromHex("030000000a") << QByteArray::fromHex("01030000000ac5cd");
    }
    void frameKnownAnswers()
    {
        QFETCH(int, address);
        QFETCH(QByteArray, pdu);
        QFETCH(QByteArray, frame);
        QCOMPARE(RtuLink::frame(address, pdu), frame);
    }

    void framing_data()
    {
        QTest::addColumn<QList<Answer>>("answers"); // one per request the unit receives
        QTest::addColumn<uint>("status");
        QTest::addColumn<QByteArray>("pdu");
        QTest::addColumn<int>("requests");

        const QByteArray sound = QByteArray::fromHex("0404"
                                                     "1234"
                                                     "ABCD");
        const QByteArray f = frameOf(Address, sound);
        const uint ok = LinkStatus::Ok;
        QTest::newRow("one piece") << QList<Answer>{{{0, f}}} << ok << sound << 1;
        QTest::newRow("in pieces, with pauses")
            << QList<Answer>{{{0, f.left(1)}, {5, f.mid(1, 2)}, {5, f.mid(3, 4)}, {5, f.mid(7)}}}
            << ok << sound << 1;
        QTest::newRow("another slave's frame first")
            << QList<Answer>{{{0, frameOf(Address + 1, QByteArray::fromHex("04020000"))}, {2, f}}}
            << ok << sound << 1;
        QTest::newRow("damaged, then sound on the second send")
            << QList<Answer>{{{0, damaged(f)}}, {{0, f}}} << ok << sound << 2;
        QTest::newRow("damaged on both sends: no answer")
            << QList<Answer>{{{0, damaged(f)}}, {{0, damaged(f)}}} << uint(LinkStatus::NoAnswer)
            << QByteArray() << 2;
        QTest::newRow("silence, then sound on the second send")
            << QList<Answer>{{}, {{0, f}}} << ok << sound << 2;
        const QByteArray exception = QByteArray::fromHex("8402");
        QTest::newRow("exception")
            << QList<Answer>{{{0, frameOf(Address, exception)}}} << ok << exception << 1;
        // Sound frames whose length cannot be told from their start are answers once the
        // wait is over; the parser above finds them malformed.
        const QByteArray noCode = QByteArray::fromHex("84");
        QTest::newRow("exception without its code")
            << QList<Answer>{{{0, frameOf(Address, noCode)}}} << ok << noCode << 1;
        const QByteArray unknown = QByteArray::fromHex("41010203");
        QTest::newRow("unknown function")
            << QList<Answer>{{{0, frameOf(Address, unknown)}}} << ok << unknown << 1;
        const QByteArray shortRead = QByteArray::fromHex("0404"
                                                         "1234");
        QTest::newRow("fewer bytes than its count")
            << QList<Answer>{{{0, frameOf(Address, shortRead)}}} << ok << shortRead << 1;
    }

    // One request against the scripted unit: its status, its reply PDU, and how many times
    // it went out on the line.
    void framing()
    {
        QFETCH(QList<Answer>, answers);
        QFETCH(uint, status);
        QFETCH(QByteArray, pdu);
        QFETCH(int, requests);

        QSerialPort unit(m_unit);
        QVERIFY(unit.open(QIODevice::ReadWrite));
        RtuLink link(target(115200));
        link.setResponseTimeout(Timeout);
        QSignalSpy opened(&link, &Transport::opened);
        QSignalSpy replied(&link, &Transport::replied);
        link.open();
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.at(0).at(0).toUInt(), LinkStatus::Ok);

        int received = 0;
        QByteArray buffer;
        const QByteArray expected = RtuLink::frame(Address, Request);
        connect(&unit, &QSerialPort::readyRead, this, [&] {
            buffer += unit.readAll();
            while (buffer.size() >= expected.size()) {
                QCOMPARE(buffer.left(expected.size()), expected);
                buffer.remove(0, expected.size());
                const Answer a = received < answers.size() ? answers.at(received) : Answer{};
                ++received;
                int at = 0;
                for (const Piece& p : a) {
                    at += p.pauseMs;
                    QTimer::singleShot(at, &unit, [&unit, p] {
                        unit.write(p.bytes);
                        unit.flush();
                    });
                }
            }
        });
        link.send(Request);
        QVERIFY(replied.wait(Wait));
        QCOMPARE(replied.at(0).at(0).toUInt(), status);
        if (status == LinkStatus::Ok)
            QCOMPARE(replied.at(0).at(1).toByteArray(), pdu);
        QCOMPARE(received, requests);
        QVERIFY(!replied.wait(Timeout / 2)); // one reply, whatever else came
        QCOMPARE(replied.count(), 1);
    }

    // A request leaves no sooner than 3.5 characters (11 bits each; 1.75 ms above 19200
    // baud) after the last byte of the reply before it.
    void silenceBeforeEachRequest_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("silenceUs");
        QTest::newRow("9600") << 9600 << 4010;
        QTest::newRow("19200") << 19200 << 2005;
        QTest::newRow("115200") << 115200 << 1750;
    }
    void silenceBeforeEachRequest()
    {
        QFETCH(int, baud);
        QFETCH(int, silenceUs);
        QSerialPort unit(m_unit);
        QVERIFY(unit.open(QIODevice::ReadWrite));
        RtuLink link(target(baud));
        link.setResponseTimeout(Timeout);
        QSignalSpy replied(&link, &Transport::replied);
        link.open();
        QVERIFY(link.isOpen());

        const QByteArray answer = frameOf(Address, QByteArray::fromHex("0404"
                                                                       "1234"
                                                                       "ABCD"));
        QElapsedTimer clock;
        clock.start();
        qint64 repliedAt = -1;
        QList<qint64> gapsUs;
        QByteArray buffer;
        connect(&unit, &QSerialPort::readyRead, this, [&] {
            buffer += unit.readAll();
            if (buffer.size() < 8)
                return;
            buffer.clear();
            if (repliedAt >= 0)
                gapsUs << (clock.nsecsElapsed() - repliedAt) / 1000;
            unit.write(answer);
            unit.flush();
            repliedAt = clock.nsecsElapsed();
        });
        connect(&link, &Transport::replied, this, [&](quint32 status) {
            if (status == LinkStatus::Ok && replied.count() < 20)
                link.send(Request);
        });
        link.send(Request);
        // A real event loop: the QTRY waits sleep between rounds of events.
        while (replied.count() < 20 && replied.wait(Wait)) {
        }
        QCOMPARE(replied.count(), 20);
        QCOMPARE(gapsUs.size(), 19);
        for (const qint64 gap : gapsUs)
            QVERIFY2(gap >= silenceUs, qPrintable(QString::number(gap)));
    }

    // The port goes away under a request: the request fails at once with status 2, the link
    // is closed, and opening it again works once the port is back.
    void portVanishes()
    {
        RtuLink link(target(115200));
        link.setResponseTimeout(5000);
        QSignalSpy replied(&link, &Transport::replied);
        link.open();
        QVERIFY(link.isOpen());
        link.send(Request);
        m_socat.kill();
        m_socat.waitForFinished(5000);
        QVERIFY(replied.wait(2000));
        QCOMPARE(replied.at(0).at(0).toUInt(), LinkStatus::PortNotOpen);
        QVERIFY(!link.isOpen());
        link.send(Request);
        QCOMPARE(replied.count(), 2);
        QCOMPARE(replied.at(1).at(0).toUInt(), LinkStatus::PortNotOpen);
        QFile::remove(m_ours);
        QFile::remove(m_unit);
        initTestCase();
        QSignalSpy opened(&link, &Transport::opened);
        link.open();
        QCOMPARE(opened.at(0).at(0).toUInt(), LinkStatus::Ok);
    }
};

QTEST_GUILESS_MAIN(TestRtuLink)
#include "tst_rtulink.moc"
