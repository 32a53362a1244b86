// STUB: replaced by the link implementation.
#include "link/TagHub.h"
#include "sim/SimUnit.h"
// words is the tag table, five words per tag. area is the block handed out through AcquireTagArea.
struct TagHub::Private { TagArea area{}; uint32_t words[TagLayout::WordCount]{}; QPointer<QObject> target; QString config; int timeout = 1000; quint64 done = 0; };
// Stores the address of this hub's own words array inside the area's raw bytes at PointerOffset.
// Whoever holds the area can then reach the words, for as long as the hub exists.
TagHub::TagHub() : d(std::make_unique<Private>()) { uint32_t* p = d->words; std::memcpy(d->area.raw + TagLayout::PointerOffset, &p, sizeof p); }
TagHub::~TagHub() = default;
// A function-local static: built on first use and shared by the three free functions below.
TagHub& TagHub::instance() { static TagHub hub; return hub; }
TagArea* TagHub::area() { return &d->area; }
// Only the first of a tag's five words is written; for example, tag 3 goes to words[15]. A tag
// outside 0 to TagCount − 1 is ignored.
void TagHub::writeIntTag(int tag, int value) { if (tag >= 0 && tag < TagLayout::TagCount) d->words[tag * 5] = uint32_t(value); }
void TagHub::bind(QObject* w) { d->target = w; }
void TagHub::setConfigPath(const QString& p) { d->config = p; }
QString TagHub::configPath() const { return d->config; }
void TagHub::setResponseTimeout(int ms) { d->timeout = ms; }
int TagHub::responseTimeout() const { return d->timeout; }
SimUnit* TagHub::demoUnit() { return nullptr; }
void TagHub::setDemoImage(const QString&) {}
void TagHub::reset() {}
quint64 TagHub::commandsDone() const { return d->done; }
QString TagHub::openPort() const { return {}; }
TagArea* AcquireTagArea() { return TagHub::instance().area(); }
void WriteIntTag(int tag, int value) { TagHub::instance().writeIntTag(tag, value); }
void BindNotifyWindow(QObject* w) { TagHub::instance().bind(w); }
