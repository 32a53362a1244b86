// What the link tests share: a core bound to the built-in DEMO unit serving an image, a view
// that records what the download and polling report, and the rows a unit image should give,
// worked out from the image by the decoding rules (not by the program's decoder; the block
// types' continuation entries and the fault codes' text rows are the program's own tables,
// which tests/log checks case by case).
#pragma once

#include "files/ConfigFile.h"
#include "link/Download.h"
#include "link/LinkSteps.h"
#include "link/LvuCore.h"
#include "link/Monitor.h"
#include "sim/SimUnit.h"
#include "sim/UnitImage.h"
#include "taghub/TagHub.h"
#include "unit/RecordText.h"
#include "unit/UnitMap.h"
#include "unit/UnitText.h"

#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <vector>

namespace rig
{

inline QString image(const QString& name)
{
    return QStringLiteral(LVU_SOURCE_DIR "/sim/images/") + name;
}

// Counts the link's notices and notes the status each one found.
class NoticeTaker : public QObject
{
public:
    QList<uint32_t> statuses;
    int count() const { return int(statuses.size()); }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != LinkNoticeEvent)
            return QObject::event(e);
        statuses.append(tagStatus(AcquireTagArea()));
        return true;
    }
};

struct RecordingView : CoreView {
    QStringList infos, panels, failures, finished;
    QString summaries[2];
    int opened = 0, closed = 0;
    int downloadEnabled = -1; // -1 never set

    void setInfoText(const QString& t) override { infos << t; }
    void ShowAnimation(int) override {}
    void showFailureText(const QString& t) override { failures << t; }
    void showFinishedText(const QString& t) override { finished << t; }
    void openProgress() override { ++opened; }
    void closeProgress() override { ++closed; }
    void setStatusPanel(const QString& t) override { panels << t; }
    void setDownloadEnabled(bool on) override { downloadEnabled = on ? 1 : 0; }
    void setSummary(int table, const QString& t) override { summaries[table] = t; }
    QString summary(int table) const override { return summaries[table]; }
    QString panel() const { return panels.isEmpty() ? QString() : panels.last(); }
};

// Writes one command straight to the tags as the program does: the parameter tags in
// ascending order, then the code.
inline void writeCommand(int code, int p4 = 0, int p5 = 0, int p6 = 0,
                         int p7 = UnitMap::ReadRecordMark)
{
    WriteIntTag(4, p4);
    WriteIntTag(5, p5);
    WriteIntTag(6, p6);
    WriteIntTag(7, p7);
    WriteIntTag(UnitMap::CommandTag, code);
}

// Result words 0 .. n - 1 of the tag area.
inline QList<uint> tagResults(int n)
{
    QList<uint> r;
    for (int k = 0; k < n; ++k)
        r.append(tagResult(AcquireTagArea(), k));
    return r;
}

// A core that also notes the step that handled each notice, and the requests the link had
// sent to the unit by then.
class StepCore : public LvuCore
{
public:
    QList<int> steps;
    QList<quint64> sent;

    void clearSteps()
    {
        steps.clear();
        sent.clear();
    }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == LinkNoticeEvent) {
            steps << Link.LinkStep;
            sent << TagHub::instance().transactions();
        }
        return LvuCore::event(e);
    }
};

// A core on the DEMO unit with an image. Construct, then connect(), then download().
struct Rig {
    QTemporaryDir dir;
    RecordingView view;
    std::unique_ptr<StepCore> core = std::make_unique<StepCore>();

    explicit Rig(const QString& imagePath, int language = 0, bool fastFill = true)
    {
        TagHub& hub = TagHub::instance();
        hub.reset();
        LinkSettings s = LinkSettings::defaults();
        s.PortName = "DEMO";
        s.UseFtdi = 0;
        const QString cfg = dir.filePath(QStringLiteral("tavin.xml"));
        WriteConfigFile(s, cfg);
        hub.setConfigPath(cfg);
        hub.setDemoImage(imagePath);
        core->view = &view;
        core->LanguageFlag = int8_t(language);
        if (fastFill)
            core->Tables.WriteTimer.setInterval(0);
        core->start();
    }
    ~Rig()
    {
        BindNotifyWindow(nullptr);
        TagHub::instance().reset();
    }

    SimUnit* unit() { return TagHub::instance().demoUnit(); }

    // The start-up connect, handled by step 0.
    bool connect()
    {
        QSignalSpy spy(&core->Loader, &Download::connectReported);
        core->connectUnit();
        if (!spy.wait(5000))
            return false;
        return spy.first().first().toBool();
    }

    // Runs a download to its end; the result of ended() (false also when it never ended).
    bool download(int timeoutMs = 60000)
    {
        QSignalSpy spy(&core->Loader, &Download::ended);
        core->clearSteps();
        core->Loader.FileNew1Execute();
        if (spy.isEmpty() && !spy.wait(timeoutMs))
            return false;
        return spy.first().first().toBool();
    }

    // The data rows of a table (rows 1 .. next row - 1).
    std::vector<LogTable::Row> rows(const LogTable& t, int nextRow) const
    {
        const auto& all = t.rows();
        const size_t n = size_t(std::clamp<qsizetype>(nextRow - 1, 0, qsizetype(all.size())));
        return {all.begin(), all.begin() + qsizetype(n)};
    }
    std::vector<LogTable::Row> tripRows() const
    {
        return rows(core->TripTable, core->Store.TripRow);
    }
    std::vector<LogTable::Row> faultRows() const
    {
        return rows(core->FaultTable, core->Store.FaultRow);
    }
};

// ---- The rows an image gives, by the decoding rules -------------------------------------

// The block of the image whose entries carry number n, and the depth of n in it.
inline const ImageBlock* headOf(const UnitImage& img, int n, int* depth)
{
    if (n < 0 || n >= BlockNumberSlots)
        return nullptr;
    const ImageBlock* found = nullptr;
    for (const ImageBlock& b : img.blocks) { // a later block takes the number over
        if (n >= b.number && n <= b.number + ContinuationCount(b.type)) {
            found = &b;
            *depth = n - b.number;
        }
    }
    return found;
}

inline QString nameAt(const QStringList& names, int index, int capacity)
{
    return index >= 0 && index < capacity && index < names.size() ? names.at(index) : QString();
}

inline QString pad2(int v)
{
    return v < 10 ? QStringLiteral("0") + QString::number(v) : QString::number(v);
}
inline QString date(int day, int month, int year)
{
    return pad2(day) + QLatin1Char('.') + pad2(month) + QLatin1Char('.') +
           QString::number(2000 + year);
}
inline QString time(int hour, int minute, int second)
{
    return pad2(hour) + QLatin1Char(':') + pad2(minute) + QLatin1Char(':') + pad2(second);
}

inline std::vector<LogTable::Row> expectedTrips(const UnitImage& img, int language)
{
    std::vector<LogTable::Row> out;
    for (const ImageTrip& t : img.trips) {
        int d = 0;
        const ImageBlock* b = headOf(img, t.block, &d);
        if (!b)
            continue;
        const bool run = t.flags >= 0 ? (t.flags & 1) : t.run;
        const int8_t index = int8_t(2 * d + t.signal - (t.signal < 6 ? 2 : 6));
        const QString name = t.signal < 6 ? nameAt(b->inputs, index, InputNames)
                                          : nameAt(b->outputs, index, OutputNames);
        const QString word = language == 0 ? (run ? QStringLiteral("ПУСК") : QStringLiteral("СТОП"))
                                           : (run ? QStringLiteral("RUN") : QStringLiteral("STOP"));
        out.push_back({date(t.day, t.month, t.year), time(t.hour, t.minute, t.second),
                       word + QLatin1Char('.') + name,
                       run ? QStringLiteral("RUN") : QStringLiteral("STOP")});
    }
    return out;
}

inline std::vector<LogTable::Row> expectedFaults(const UnitImage& img, int language)
{
    std::vector<LogTable::Row> out;
    for (const ImageFault& f : img.faults) {
        int d = 0;
        const ImageBlock* b = headOf(img, f.block, &d);
        const int k = RecordText::faultTextIndex(uint16_t(f.code));
        QString text = RecordText::faultTexts(language)[size_t(k)];
        if (k == 1)
            text += b ? nameAt(b->inputs, 2 * d + (f.code & 0xFF), InputNames) : QString();
        else if (k == 7 || k == 8)
            text += (language == 0 ? QStringLiteral("АДРЕС") : QStringLiteral("ADDRESS")) +
                    QLatin1Char(' ') + QString::number(f.block);
        else
            text += b ? b->name : QString();
        out.push_back(
            {date(f.day, f.month, f.year), time(f.hour, f.minute, f.second), text, QString()});
    }
    return out;
}

inline UnitImage loadImage(const QString& path)
{
    QString error;
    auto img = UnitImage::load(path, &error);
    if (!img)
        qFatal("%s", qPrintable(error));
    return *img;
}

// Writes an image built in code to a file of the rig's folder; returns its path.
inline QString writeImage(const QTemporaryDir& dir, const UnitImage& img, const QString& name)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(img.toJson()) < 0)
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Starts lvu-sim on a free loopback port serving an image; returns "127.0.0.1:PORT", or an
// empty text when the simulator is not built or does not come up.
inline QString startSim(QProcess& proc, const QString& imagePath, const QStringList& extra = {})
{
    const QString sim = QStringLiteral(LVU_BINARY_DIR "/lvu-sim");
    if (!QFile::exists(sim))
        return {};
    proc.setProcessChannelMode(QProcess::SeparateChannels);
    proc.start(sim, QStringList{QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:0")} + extra +
                        QStringList{imagePath});
    QByteArray out;
    static const QRegularExpression ready(QStringLiteral("ready on (\\S+:\\d+)"));
    QRegularExpressionMatch m;
    while (proc.state() != QProcess::NotRunning || proc.bytesAvailable()) {
        out += proc.readAllStandardOutput();
        m = ready.match(QString::fromLocal8Bit(out));
        if (m.hasMatch())
            return m.captured(1);
        QSignalSpy spy(&proc, &QProcess::readyReadStandardOutput);
        if (!spy.wait(10000))
            break;
    }
    return {};
}

inline const QString simPath = QStringLiteral(LVU_BINARY_DIR "/lvu-sim");

// The requests of a run with read-ahead, told apart from a clean run's notices: for request t
// (from 1) the notice of the command it served, and whether it asked more registers than that
// command needs (a larger read, which a unit may refuse).
struct Requests {
    QList<int> owner; // index into the run's notices
    QList<bool> larger;
    // A read of the memory window; the read of the unit's pointer that checks one (TCP).
    QList<bool> windowRead, pointerRead;
};

// `sent` as StepCore notes it (counted from `base`), `log` the lines of lvu-sim --log from the
// run's first request on.
inline Requests requestsOf(const QList<quint64>& sent, quint64 base, const QByteArray& log)
{
    Requests r;
    for (qsizetype i = 0; i < sent.size(); ++i)
        while (quint64(r.owner.size()) < sent[i] - base)
            r.owner << int(i);
    static const QRegularExpression line(QStringLiteral("lvu-sim: #\\d+ ([0-9a-f ]+) ->"));
    auto it = line.globalMatch(QString::fromLatin1(log));
    while (it.hasNext() && r.larger.size() < r.owner.size()) {
        const QByteArray pdu = QByteArray::fromHex(it.next().captured(1).toLatin1());
        const int start = pdu.size() == 5 ? uint8_t(pdu[1]) << 8 | uint8_t(pdu[2]) : 0;
        const int quantity = pdu.size() == 5 ? uint8_t(pdu[3]) << 8 | uint8_t(pdu[4]) : 0;
        // What the command the request serves asks at most: one record, or the window words.
        const int needed = start >= UnitMap::FaultBase  ? UnitMap::FaultRegisters
                           : start >= UnitMap::TripBase ? UnitMap::TripRegisters
                                                        : UnitMap::MaxCommandWords;
        r.larger << (pdu.size() == 5 && pdu[0] == 0x04 && quantity > needed);
        r.windowRead << (pdu.size() == 5 && pdu[0] == 0x04 && start == UnitMap::WindowStart);
        r.pointerRead << (pdu == QByteArray::fromHex("0300100002"));
    }
    return r;
}

// Points the rig's next connect at lvu-sim.
inline void useSim(Rig& r, const QString& where)
{
    LinkSettings s = LinkSettings::defaults();
    s.PortName = where.toLatin1();
    s.UseFtdi = 0;
    WriteConfigFile(s, r.dir.filePath(QStringLiteral("tavin.xml")));
}

// Points the rig's next connect at a serial port (the end of a Cable) at 115200 baud.
inline void useSerial(Rig& r, const QString& port)
{
    LinkSettings s = LinkSettings::defaults();
    s.PortName = port.toLocal8Bit();
    s.Baud = "115200";
    s.UseFtdi = 0;
    WriteConfigFile(s, r.dir.filePath(QStringLiteral("tavin.xml")));
}

// A null-modem cable: a socat pty pair, the unit's end and ours.
struct Cable {
    QTemporaryDir dir;
    QProcess socat;
    QString ours = dir.filePath(QStringLiteral("ours")),
            unit = dir.filePath(QStringLiteral("unit"));

    static bool available()
    {
        return !QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty();
    }
    bool start()
    {
        socat.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + ours,
                                              QStringLiteral("pty,raw,echo=0,link=") + unit});
        return socat.waitForStarted(5000) &&
               QTest::qWaitFor([&] { return QFile::exists(ours) && QFile::exists(unit); }, 10000);
    }
    ~Cable()
    {
        if (socat.state() != QProcess::NotRunning) {
            socat.kill();
            socat.waitForFinished(5000);
        }
    }
};

// Starts lvu-sim serving an image at 115200 baud on the unit's end of a cable; true once it
// reports ready.
inline bool startSerialSim(QProcess& proc, const Cable& cable, const QString& imagePath,
                           const QStringList& extra = {})
{
    proc.start(QStringLiteral(LVU_BINARY_DIR "/lvu-sim"),
               QStringList{QStringLiteral("--serial"), cable.unit, QStringLiteral("--baud"),
                           QStringLiteral("115200")} +
                   extra + QStringList{imagePath});
    return proc.waitForStarted(5000) &&
           QTest::qWaitFor([&] { return proc.canReadLine(); }, 10000) &&
           proc.readLine().startsWith("lvu-sim ready on");
}

// The words the unit's window gives for the n registers at byte address p of its memory (low
// byte the lower address), and the words of a record (high byte first).
inline QList<uint> windowWords(const QByteArray& mem, qint64 p, int n)
{
    QList<uint> w;
    for (int k = 0; k < n; ++k) {
        const qint64 a = p + 2 * k;
        w.append((a < mem.size() ? uint8_t(mem.at(a)) : 0u) |
                 (a + 1 < mem.size() ? uint8_t(mem.at(a + 1)) : 0u) << 8);
    }
    return w;
}
inline QList<uint> recordWords(const QByteArray& rec)
{
    QList<uint> w;
    for (int j = 0; j + 1 < rec.size(); j += 2)
        w.append(uint(uint8_t(rec.at(j)) << 8 | uint8_t(rec.at(j + 1))));
    return w;
}

// The connection dialog's connect; true when it reports the port connected.
inline bool reconnect(Rig& r, int ms = 15000)
{
    QSignalSpy connected(&r.core->Loader, &Download::connectReported);
    r.core->connectRequested();
    return connected.wait(ms) && connected.first().first().toBool();
}

// Ends a simulator the test started, and waits for it.
inline void stop(QProcess& proc)
{
    if (proc.state() != QProcess::NotRunning) {
        proc.kill();
        proc.waitForFinished(5000);
    }
}

// The requests lvu-sim --log has reported so far (its stderr gathered in *err).
inline int logLines(QProcess& proc, QByteArray* err)
{
    *err += proc.readAllStandardError();
    return int(err->count("lvu-sim: #"));
}

// Runs the event loop until the test holds or the time is up. (QTRY_* waits sleep between
// their rounds of events, which would put milliseconds between every command and answer.)
template <typename Test> bool runUntil(Test test, int ms)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (test())
            loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    check.start(5);
    if (!test())
        loop.exec();
    return test();
}

// One poll now: the polling timer's tick at the step that asks the trip count.
inline void pollNow(LvuCore& core)
{
    core.Link.LinkStep = LinkSteps::PollTripCount;
    core.Poller.MonitoringTimerTimer();
}

// The steps of a poll after the check that the unit is the one downloaded (a poll after a
// reconnect reads the configuration's windows again first: steps 30 and 31); all of them when
// there was no check.
inline QList<int> afterCheck(const QList<int>& steps)
{
    qsizetype last = -1;
    for (qsizetype i = 0; i < steps.size(); ++i)
        if (steps[i] == LinkSteps::UnitAddressSet || steps[i] == LinkSteps::UnitWordsRead)
            last = i;
    return steps.mid(last + 1);
}

// A record the unit adds while it is watched; the second tells them apart.
inline ImageTrip newTrip(int second)
{
    ImageTrip t;
    t.block = 9;
    t.signal = 7;
    t.run = second % 2;
    t.second = second;
    t.minute = 1;
    t.hour = 12;
    t.day = 1;
    t.month = 7;
    t.year = 14;
    return t;
}

inline ImageFault newFault(int second)
{
    ImageFault f;
    f.block = 21;
    f.code = 0xFF01;
    f.second = second;
    f.day = 2;
    f.month = 7;
    f.year = 14;
    return f;
}

// The plant unit's configuration with `trips` trips and `faults` faults, one a second (every
// record differs from the others).
inline UnitImage plantWithRecords(int trips, int faults)
{
    UnitImage img = loadImage(image(QStringLiteral("plant.json")));
    img.trips.clear();
    img.faults.clear();
    for (int i = 0; i < trips; ++i) {
        ImageTrip t = newTrip(i % 60);
        t.minute = i / 60;
        img.trips << t;
    }
    for (int i = 0; i < faults; ++i) {
        ImageFault f = newFault(i % 60);
        f.minute = i / 60;
        img.faults << f;
    }
    return img;
}

// The rows equal, in their first `columns` columns (trip rows compare in all four, fault
// rows in the three shown); a failure names the table, row and column.
inline void compareRows(const std::vector<LogTable::Row>& got,
                        const std::vector<LogTable::Row>& want, int columns = LogTable::Columns,
                        const char* table = "")
{
    QVERIFY2(got.size() == want.size(), qPrintable(QStringLiteral("%1: %2 rows, expected %3")
                                                       .arg(QLatin1String(table))
                                                       .arg(got.size())
                                                       .arg(want.size())));
    for (size_t r = 0; r < got.size(); ++r)
        for (size_t c = 0; c < size_t(columns); ++c)
            QVERIFY2(got[r][c] == want[r][c],
                     qPrintable(QStringLiteral("%1 row %2 column %3: \"%4\", expected \"%5\"")
                                    .arg(QLatin1String(table))
                                    .arg(r + 1)
                                    .arg(c)
                                    .arg(got[r][c], want[r][c])));
}

} // namespace rig
