// The data-server layer: the three calls the program drives the unit with, the tag area the
// results land in, and one completion notice (event type 1024) per command.
#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <cstring>
#include <memory>

class SimUnit;
class Transport;

// The tag area as the program reads it: byte offset 15 holds a pointer to an array of 32-bit
// words, five words per tag (tag n starts at word 5n). Word 17 is the status of the last
// command (192 = success); word 21 + 5k is result word k (k = 0..8), one 16-bit unit word in
// its low half.
struct TagArea {
    unsigned char raw[32];
};

namespace TagLayout
{
constexpr int PointerOffset = 15;
constexpr int WordsPerTag = 5;
constexpr int TagCount = 16;
constexpr int WordCount = TagCount * WordsPerTag;
constexpr int StatusWord = 17;
constexpr int MaxResults = 9;
constexpr int resultWord(int k)
{
    return 21 + 5 * k;
}
constexpr int tagWord(int tag)
{
    return 5 * tag;
}
} // namespace TagLayout

// Status words of a command.
namespace LinkStatus
{
constexpr uint32_t Ok = 192;
constexpr uint32_t NoAnswer = 1;
constexpr uint32_t PortNotOpen = 2;
constexpr uint32_t BadReply = 3;
constexpr uint32_t ExceptionBase = 0x80; // + Modbus exception code
} // namespace LinkStatus

// Reads the word array through the pointer at byte offset 15 (unaligned, so by memcpy).
inline uint32_t* tagWords(const TagArea* area)
{
    uint32_t* words = nullptr;
    std::memcpy(&words, area->raw + TagLayout::PointerOffset, sizeof words);
    return words;
}
inline uint32_t tagStatus(const TagArea* area)
{
    return tagWords(area)[TagLayout::StatusWord];
}
inline uint32_t tagResult(const TagArea* area, int k)
{
    return tagWords(area)[TagLayout::resultWord(k)];
}

constexpr QEvent::Type LinkNoticeEvent = QEvent::Type(1024);

// The three calls.
TagArea* AcquireTagArea();
void WriteIntTag(int tag, int value);
void BindNotifyWindow(QObject* window);

// The layer behind the three calls. One instance per process.
class TagHub : public QObject
{
    Q_OBJECT
public:
    static TagHub& instance();

    TagArea* area();
    void writeIntTag(int tag, int value);
    void bind(QObject* window);

    // Where the connect command reads tavin.xml; empty = the default path of the
    // configuration file.
    void setConfigPath(const QString& path);
    QString configPath() const;

    // Response timeout in milliseconds (1000 by default); a request is sent at most twice.
    void setResponseTimeout(int ms);
    int responseTimeout() const;

    // The built-in DEMO unit (created on the first connect to DEMO; the realistic plant
    // unless an image was set). Tests load their own images and faults through it.
    SimUnit* demoUnit();
    void setDemoImage(const QString& imagePath);
    // The DEMO unit logs new trips by itself once its logs have been read (the program turns
    // this on; tests leave it off so the unit holds still).
    void setDemoLive(bool on);
    bool demoLive() const;

    // Closes any transport and forgets the bound object, the tags and the demo unit.
    void reset();

    // Commands completed since start or reset (each with its one notice).
    quint64 commandsDone() const;
    // Transports opened with success since start (a connect, or a lost port opened again by
    // a command): a change means the unit behind the port may be another one.
    quint64 opens() const;

    // Port of the open transport, for messages ("" when closed).
    QString openPort() const;

    // The request PDU (function code + data) of the last request that went to the unit.
    QByteArray lastRequest() const;
    // Requests sent to the unit since start or reset (a transport's second send of one not
    // counted). With read-ahead far fewer than the commands.
    quint64 transactions() const;

    // Read-ahead (on by default): larger reads answer later commands, see taghub/ReadAhead.h.
    // Off: every command is one request of exactly its size, but for a window read over TCP,
    // which is followed by the read of the unit's pointer that checks it (ReadAhead.h).
    void setReadAhead(bool on);
    bool readAhead() const;
    // Drops what the link holds of the unit: a download or a poll starts afresh.
    void dropHeld();

private:
    TagHub();
    ~TagHub() override;
    struct Private;
    std::unique_ptr<Private> d;
};
