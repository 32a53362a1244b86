// The data-server layer: commands written to tag 1 become Modbus requests on the open
// transport; every command ends with its status (and results) in the tag area and one notice
// posted to the bound object.
#include "taghub/TagHub.h"

#include "files/ConfigFile.h"
#include "sim/SimUnit.h"
#include "taghub/DemoLink.h"
#include "taghub/LinkTransport.h"
#include "taghub/ReadAhead.h"
#include "taghub/RtuLink.h"
#include "taghub/TcpLink.h"
#include "unit/UnitMap.h"

#include <QCoreApplication>
#include <QSerialPortInfo>
#include <QTimer>
#include <array>

namespace
{
const QString DefaultDemoImage = QStringLiteral(":/sim/images/plant.json");

// A command as written: its code and the parameter tags 4..7 at that moment.
struct Command {
    int code = 0;
    uint32_t p4 = 0, p5 = 0, p6 = 0, p7 = 0;
};

// Commands written while one is under way wait here, in order.
constexpr int QueueCapacity = 16;

void cleanupAtExit();
} // namespace

struct TagHub::Private {
    explicit Private(TagHub* hub) : q(hub) {}
    TagHub* q;
    TagArea area{};
    uint32_t words[TagLayout::WordCount]{};
    QPointer<QObject> target;
    QString config;
    int timeout = 1000;
    quint64 done = 0;
    quint64 opens = 0; // never reset: an earlier value is never met again

    Transport* transport = nullptr;
    SimUnit* demo = nullptr;
    QString demoImage;
    bool demoLive = false;

    std::array<Command, QueueCapacity> queue{};
    int queueHead = 0;
    int queueCount = 0;
    bool startScheduled = false;

    bool busy = false;
    bool reopening = false; // the command under way waits for its lost port to open again
    Command current;
    QByteArray request;
    QTimer watchdog;
    QTimer backoff; // read-ahead's wait before a window read is tried again
    quint64 sent = 0;

    // Larger reads answering later commands; aheadActive while it plans the current one.
    ReadAhead ahead;
    bool aheadActive = false;
    int serialBaud = 0; // of the port connected, 0 when not a serial line

    void submit(const Command& cmd);
    void start(const Command& cmd);
    void sendRequest(const QByteArray& pdu);
    void follow(const ReadAhead::Step& step);
    int watchdogMs() const;
    void connectTransport();
    void closeTransport();
    void onOpened(Transport* from, quint32 status);
    void onReplied(Transport* from, quint32 status, const QByteArray& response);
    void onWatchdog();
    void complete(uint32_t status);
    void startWaiting();
    void notify();
};

TagHub::TagHub() : d(std::make_unique<Private>(this))
{
    uint32_t* p = d->words;
    std::memcpy(d->area.raw + TagLayout::PointerOffset, &p, sizeof p);
    d->watchdog.setSingleShot(true);
    connect(&d->watchdog, &QTimer::timeout, this, [this] { d->onWatchdog(); });
    d->backoff.setSingleShot(true);
    connect(&d->backoff, &QTimer::timeout, this, [this] {
        if (d->busy && d->aheadActive)
            d->follow(d->ahead.waited());
    });
    qAddPostRoutine(cleanupAtExit);
}

TagHub::~TagHub() = default;

namespace
{
void cleanupAtExit()
{
    TagHub::instance().reset();
}
} // namespace

TagHub& TagHub::instance()
{
    static TagHub hub;
    return hub;
}

TagArea* TagHub::area()
{
    return &d->area;
}

void TagHub::bind(QObject* window)
{
    d->target = window;
}

void TagHub::setConfigPath(const QString& path)
{
    d->config = path;
}

QString TagHub::configPath() const
{
    return d->config.isEmpty() ? defaultConfigPath() : d->config;
}

void TagHub::setResponseTimeout(int ms)
{
    d->timeout = ms > 0 ? ms : 1;
    d->ahead.setResponseTimeout(d->timeout);
    if (d->transport)
        d->transport->setResponseTimeout(d->timeout);
}

int TagHub::responseTimeout() const
{
    return d->timeout;
}

quint64 TagHub::commandsDone() const
{
    return d->done;
}

quint64 TagHub::opens() const
{
    return d->opens;
}

QString TagHub::openPort() const
{
    return d->transport && d->transport->isOpen() ? d->transport->portName() : QString();
}

QByteArray TagHub::lastRequest() const
{
    return d->request;
}

quint64 TagHub::transactions() const
{
    return d->sent;
}

void TagHub::setReadAhead(bool on)
{
    d->ahead.setEnabled(on);
}

bool TagHub::readAhead() const
{
    return d->ahead.enabled();
}

void TagHub::dropHeld()
{
    d->ahead.forget();
}

SimUnit* TagHub::demoUnit()
{
    if (d->demo)
        return d->demo;
    const QString path = d->demoImage.isEmpty() ? DefaultDemoImage : d->demoImage;
    QString error;
    const std::optional<UnitImage> image = UnitImage::load(path, &error);
    if (!image) {
        qWarning("DEMO unit: %s", qPrintable(error));
        return nullptr;
    }
    d->demo = new SimUnit(*image, this);
    if (d->demoLive)
        d->demo->setLive(true);
    return d->demo;
}

void TagHub::setDemoImage(const QString& imagePath)
{
    d->demoImage = imagePath;
    // The next connect to DEMO builds the unit from the new image.
    delete d->demo;
    d->demo = nullptr;
}

void TagHub::setDemoLive(bool on)
{
    d->demoLive = on;
    if (d->demo)
        d->demo->setLive(on);
}

bool TagHub::demoLive() const
{
    return d->demoLive;
}

void TagHub::reset()
{
    d->watchdog.stop();
    d->backoff.stop();
    d->closeTransport();
    if (d->target)
        QCoreApplication::removePostedEvents(d->target, LinkNoticeEvent);
    d->target = nullptr;
    std::fill(std::begin(d->words), std::end(d->words), 0u);
    d->queueHead = d->queueCount = 0;
    d->busy = false;
    d->current = {};
    d->request.clear();
    d->done = 0;
    d->sent = 0;
    d->ahead = ReadAhead{};
    d->ahead.setResponseTimeout(d->timeout);
    d->aheadActive = false;
    delete d->demo;
    d->demo = nullptr;
    d->demoImage.clear();
}

void TagHub::writeIntTag(int tag, int value)
{
    if (tag < 0 || tag >= TagLayout::TagCount)
        return;
    uint32_t* w = d->words;
    w[TagLayout::tagWord(tag)] = uint32_t(value);
    if (tag != UnitMap::CommandTag)
        return;

    d->submit({value, w[TagLayout::tagWord(4)], w[TagLayout::tagWord(5)], w[TagLayout::tagWord(6)],
               w[TagLayout::tagWord(7)]});
}

void TagHub::Private::submit(const Command& cmd)
{
    if (!busy && queueCount == 0) {
        start(cmd);
        return;
    }
    if (queueCount < QueueCapacity) {
        queue[(queueHead + queueCount) % QueueCapacity] = cmd;
        ++queueCount;
        return;
    }
    // No room: this command fails with its own notice; the one under way goes on.
    words[TagLayout::StatusWord] = LinkStatus::BadReply;
    notify();
}

void TagHub::Private::start(const Command& cmd)
{
    busy = true;
    current = cmd;
    aheadActive = false;
    if (cmd.code != UnitMap::Connect && transport) {
        // A port lost under a command failed it, and nothing is held after a failure; one the
        // other end closed while idle (a gateway) is opened again by the request, and what is
        // held of the unit stays.
        const ReadAhead::Step step = ahead.begin(cmd.code, cmd.p4, cmd.p5, cmd.p6);
        if (step.kind != ReadAhead::Step::NotTaken) {
            aheadActive = true;
            follow(step);
            return;
        }
    }
    switch (cmd.code) {
    case UnitMap::Connect:
        connectTransport();
        return;
    case UnitMap::ReadWords: {
        const int n = UnitMap::wordsOf(cmd.p4);
        if (n < 1 || n > TagLayout::MaxResults) {
            complete(LinkStatus::BadReply);
            return;
        }
        sendRequest(
            LinkPdu::readRegisters(LinkPdu::ReadInputRegisters, UnitMap::WindowStart, uint16_t(n)));
        return;
    }
    case UnitMap::ReadVariable:
        sendRequest(LinkPdu::readRegisters(LinkPdu::ReadHoldingRegisters,
                                           uint16_t(UnitMap::variableOf(cmd.p4)), 1));
        return;
    case UnitMap::SetAddress:
        sendRequest(LinkPdu::writeRegisters(UnitMap::WindowStart,
                                            {uint16_t(cmd.p5 & 0xFFFF), uint16_t(cmd.p5 >> 16)}));
        return;
    case UnitMap::ReadRecord: {
        const uint32_t log = cmd.p4, index = cmd.p5, size = cmd.p6;
        // Either size with either log: the unit is asked what the command names.
        if ((log != uint32_t(UnitMap::FaultLog) && log != uint32_t(UnitMap::TripLog)) ||
            (size != uint32_t(UnitMap::TripBytes) && size != uint32_t(UnitMap::FaultBytes))) {
            complete(LinkStatus::BadReply);
            return;
        }
        const uint32_t regs = size / 2;
        const uint64_t address = UnitMap::logOf(int(log)).base + uint64_t(index) * regs;
        if (address + regs > UnitMap::RegisterSpace) {
            complete(LinkStatus::BadReply);
            return;
        }
        sendRequest(
            LinkPdu::readRegisters(LinkPdu::ReadInputRegisters, uint16_t(address), uint16_t(regs)));
        return;
    }
    default:
        complete(LinkStatus::BadReply);
        return;
    }
}

void TagHub::Private::sendRequest(const QByteArray& pdu)
{
    request = pdu;
    if (!transport) {
        complete(LinkStatus::PortNotOpen);
        return;
    }
    watchdog.start(watchdogMs());
    if (!transport->stillOpen()) {
        // The port was lost (or never opened): every command tries it again, so the link
        // comes back by itself once the unit or the adapter is there again.
        reopening = true;
        transport->open();
        return;
    }
    ++sent;
    transport->send(pdu);
}

// The next request read-ahead names, or the command's end with what it answers.
void TagHub::Private::follow(const ReadAhead::Step& step)
{
    if (step.kind == ReadAhead::Step::Send) {
        sendRequest(step.request);
        return;
    }
    if (step.kind == ReadAhead::Step::Wait) {
        backoff.start(step.waitMs); // within the watchdog's time: at most a response timeout
        return;
    }
    for (int k = 0; k < step.count; ++k)
        words[TagLayout::resultWord(k)] = step.words[size_t(k)];
    complete(step.status);
}

// Two sends, each with its wait and the drain of a late answer, the silence the command
// before may have left to wait out, and a second more: only a transport that never answers
// at all gets this far.
int TagHub::Private::watchdogMs() const
{
    return (3 * Transport::Sends + 1) * timeout + 1000;
}

void TagHub::Private::connectTransport()
{
    closeTransport();
    LinkSettings settings = LinkSettings::defaults();
    LinkTarget target;
    if (ReadConfigFile(settings, q->configPath()) != 0 ||
        !linkTarget(settings, QSerialPortInfo::availablePorts(), &target)) {
        complete(LinkStatus::PortNotOpen);
        return;
    }
    serialBaud = target.kind == LinkTarget::Serial ? target.baud : 0;
    // Through a TCP gateway other clients may share the unit and move its memory pointer; a
    // serial line has one master.
    ahead.connected(serialBaud, timeout, target.kind == LinkTarget::Tcp);
    if (target.kind == LinkTarget::Demo) {
        SimUnit* unit = q->demoUnit();
        if (!unit) {
            complete(LinkStatus::PortNotOpen);
            return;
        }
        transport = new DemoLink(unit, q);
    } else if (target.kind == LinkTarget::Serial) {
        transport = new RtuLink(target, q);
    } else {
        transport = new TcpLink(target, q);
    }
    transport->setResponseTimeout(timeout);
    Transport* t = transport;
    QObject::connect(t, &Transport::opened, q, [this, t](quint32 s) { onOpened(t, s); });
    QObject::connect(t, &Transport::replied, q,
                     [this, t](quint32 s, const QByteArray& r) { onReplied(t, s, r); });
    watchdog.start(watchdogMs());
    transport->open();
}

void TagHub::Private::closeTransport()
{
    reopening = false;
    if (!transport)
        return;
    Transport* t = transport;
    transport = nullptr;
    t->disconnect(q);
    t->close();
    t->deleteLater();
}

void TagHub::Private::onOpened(Transport* from, quint32 status)
{
    if (from == transport && status == LinkStatus::Ok)
        ++opens;
    if (!busy || from != transport)
        return;
    if (current.code == UnitMap::Connect) {
        complete(status);
        return;
    }
    if (!reopening)
        return;
    reopening = false;
    if (status != LinkStatus::Ok) {
        complete(LinkStatus::PortNotOpen);
        return;
    }
    watchdog.start(watchdogMs());
    ++sent;
    transport->send(request);
}

void TagHub::Private::onReplied(Transport* from, quint32 status, const QByteArray& response)
{
    if (!busy || current.code == UnitMap::Connect || reopening || from != transport)
        return;
    if (aheadActive) {
        follow(ahead.replied(status, response));
        return;
    }
    if (status == LinkStatus::Ok) {
        uint16_t values[TagLayout::MaxResults]{};
        int count = 0;
        status = LinkPdu::parseResponse(request, response, values, TagLayout::MaxResults, &count);
        if (status == LinkStatus::Ok) {
            for (int k = 0; k < count; ++k)
                words[TagLayout::resultWord(k)] = values[k];
        }
    }
    complete(status);
}

// Nothing came back, not even the transport's own timeout: the command fails.
void TagHub::Private::onWatchdog()
{
    if (!busy)
        return;
    const bool connecting = current.code == UnitMap::Connect || reopening;
    reopening = false;
    if (transport) {
        transport->abort();
        if (current.code == UnitMap::Connect)
            closeTransport();
    }
    complete(connecting ? LinkStatus::PortNotOpen : LinkStatus::NoAnswer);
}

void TagHub::Private::complete(uint32_t status)
{
    watchdog.stop();
    backoff.stop();
    busy = false;
    reopening = false;
    aheadActive = false;
    if (status != LinkStatus::Ok)
        ahead.forget(); // nothing held outlives a failure
    words[TagLayout::StatusWord] = status;
    notify();
    if (queueCount > 0 && !startScheduled) {
        // The next waiting command starts from the event loop, never inside this one's end.
        startScheduled = true;
        QMetaObject::invokeMethod(
            q, [this] { startWaiting(); }, Qt::QueuedConnection);
    }
}

void TagHub::Private::startWaiting()
{
    startScheduled = false;
    if (busy || queueCount == 0)
        return;
    const Command cmd = queue[queueHead];
    queueHead = (queueHead + 1) % QueueCapacity;
    --queueCount;
    start(cmd);
}

void TagHub::Private::notify()
{
    ++done;
    if (target)
        QCoreApplication::postEvent(target, new QEvent(LinkNoticeEvent));
}

TagArea* AcquireTagArea()
{
    return TagHub::instance().area();
}

void WriteIntTag(int tag, int value)
{
    TagHub::instance().writeIntTag(tag, value);
}

void BindNotifyWindow(QObject* window)
{
    TagHub::instance().bind(window);
}
