/*
 * Reads a unit image back out of a SimUnit by sending it the PDUs a download sends and decoding
 * the answers. Walker wraps the request path: request checks each reply and keeps the first
 * failure in error, after which reads yield empty bytes or 0; bytes reads memory by writing the
 * memory pointer and then reading the window. readImageBack walks the directory, the descriptor
 * pointer table and each descriptor, then the count variables and the log records, and returns
 * nothing if any request failed.
 */
#include "sim/ImageReadBack.h"

#include "sim/SimUnit.h"
#include "unit/LogStore.h"
#include "unit/UnitMap.h"
#include "unit/UnitText.h"

namespace
{

class Walker
{
public:
    explicit Walker(SimUnit& unit) : m_unit(unit) {}
    QString error;

    QByteArray request(const QByteArray& pdu, int answerBytes)
    {
        const SimReply r = m_unit.handle(pdu);
        // Accepted only as a normal reply of exactly the expected length whose first byte echoes
        // the function code, so exceptions, drops and corrupted replies all fail here.
        if (r.kind != SimReply::Normal || r.pdu.size() != answerBytes || r.pdu.at(0) != pdu.at(0)) {
            if (error.isEmpty())
                error = QStringLiteral("request %1 answered %2")
                            .arg(QString::fromLatin1(pdu.toHex(' ')),
                                 QString::fromLatin1(r.pdu.toHex(' ')));
            return {};
        }
        return r.pdu;
    }

    static QByteArray pdu(uint8_t fc, int start, int qty)
    {
        QByteArray p;
        p.append(char(fc));
        p.append(char(start >> 8));
        p.append(char(start & 0xFF));
        p.append(char(qty >> 8));
        p.append(char(qty & 0xFF));
        return p;
    }

    bool setPointer(uint32_t address)
    {
        // FC 16 writing the two pointer registers, low word first, each word high byte first; the
        // answer is the 5-byte echo. Example: 0x00012345 goes out as 23 45 00 01.
        QByteArray p = pdu(0x10, UnitMap::WindowStart, 2);
        p.append(char(4));
        p.append(char((address >> 8) & 0xFF));
        p.append(char(address & 0xFF));
        p.append(char((address >> 24) & 0xFF));
        p.append(char((address >> 16) & 0xFF));
        return !request(p, 5).isEmpty();
    }

    // n bytes of memory from address a, through the window (low byte = lower address).
    QByteArray bytes(uint32_t a, int n)
    {
        QByteArray out;
        while (out.size() < n && error.isEmpty()) {
            // Registers needed for the rest, rounded up and capped at MaxReadRegisters; the
            // pointer is set again before each chunk. Example: n = 5 reads 3 registers, 6 bytes,
            // and left trims them to 5.
            const int regs = std::min(UnitMap::MaxReadRegisters, (n - int(out.size()) + 1) / 2);
            if (!setPointer(a + uint32_t(out.size())))
                break;
            const QByteArray r = request(pdu(0x04, UnitMap::WindowStart, regs), 2 + 2 * regs);
            for (int k = 0; k < regs && !r.isEmpty(); ++k) {
                // Each register holds the lower address in its low byte, which is sent second, so
                // the pair is swapped back into memory order.
                out.append(r.at(2 + 2 * k + 1));
                out.append(r.at(2 + 2 * k));
            }
        }
        return error.isEmpty() ? out.left(n) : QByteArray();
    }
    uint32_t u32(uint32_t a)
    {
        const QByteArray b = bytes(a, 4);
        if (b.size() < 4)
            return 0;
        return uint8_t(b[0]) | uint8_t(b[1]) << 8 | uint8_t(b[2]) << 16 |
               uint32_t(uint8_t(b[3])) << 24;
    }
    int byte(uint32_t a)
    {
        const QByteArray b = bytes(a, 1);
        return b.isEmpty() ? 0 : uint8_t(b[0]);
    }
    QByteArray text(uint32_t a)
    {
        const QByteArray len = bytes(a, 1);
        return len.isEmpty() ? QByteArray() : bytes(a + 1, uint8_t(len[0]));
    }
    int variable(int v)
    {
        const QByteArray r = request(pdu(0x03, v, 1), 4);
        return r.isEmpty() ? 0 : (uint8_t(r[2]) << 8 | uint8_t(r[3]));
    }
    QByteArray record(int log, int i)
    {
        const int regs = UnitMap::logOf(log).registers;
        const QByteArray r =
            request(pdu(0x04, UnitMap::logOf(log).base + regs * i, regs), 2 + 2 * regs);
        return r.mid(2);
    }

private:
    SimUnit& m_unit;
};

} // namespace

std::optional<UnitImage> readImageBack(SimUnit& unit, QString* error)
{
    Walker w(unit);
    UnitImage img;
    const QByteArray dir = w.bytes(UnitMap::DirectoryAddress, 6);
    // Directory as read here: bytes 0..1 the table address, little-endian, byte 4 the number of
    // blocks; a short read leaves both 0 and no block is read.
    const uint32_t table = dir.size() == 6 ? (uint8_t(dir[0]) | uint8_t(dir[1]) << 8) : 0;
    const int total = dir.size() == 6 ? uint8_t(dir[4]) : 0;
    uint32_t slot = table;
    for (int b = 0; b < total && w.error.isEmpty(); ++b) {
        // Each slot is a 4-byte pointer whose low 16 bits give the descriptor: number, type, a
        // name pointer, then an input count with one 4-byte pointer per input, then an output
        // count with its pointers.
        const uint32_t desc = w.u32(slot) & 0xFFFF;
        const QByteArray head = w.bytes(desc, 6);
        if (head.size() < 6)
            break;
        ImageBlock block;
        block.number = uint8_t(head[0]);
        block.type = uint8_t(head[1]);
        const QByteArray name = w.text(w.u32(desc + 2));
        block.name = fromUnit(name);
        if (toUnit(block.name) != name)
            block.rawName = name;
        uint32_t p = desc + 6;
        const int nin = w.byte(p++);
        for (int k = 0; k < nin; ++k, p += 4)
            block.inputs.append(fromUnit(w.text(w.u32(p))));
        const int nout = w.byte(p++);
        for (int k = 0; k < nout; ++k, p += 4)
            block.outputs.append(fromUnit(w.text(w.u32(p))));
        // A type with continuations takes one more 4-byte slot per continuation.
        slot += 4 * (1 + ContinuationCount(block.type));
        img.blocks.append(block);
    }
    for (const ImageVariable& v : ImageVariables)
        v.store(img, w.variable(v.address));
    // The counts come from the image after the variables were stored into it; no more records than
    // a log's capacity are read.
    const int trips = img.reportedTripCount();
    const int faults = img.reportedFaultCount();
    for (int i = 0; i < std::min(trips, UnitMap::TripCapacity) && w.error.isEmpty(); ++i)
        img.trips.append(UnitImage::tripFromBytes(w.record(UnitMap::TripLog, i)));
    for (int i = 0; i < std::min(faults, UnitMap::FaultCapacity) && w.error.isEmpty(); ++i)
        img.faults.append(UnitImage::faultFromBytes(w.record(UnitMap::FaultLog, i)));
    // A count is forced only where it differs from the records read.
    if (trips == img.trips.size())
        img.tripCount.reset();
    if (faults == img.faults.size())
        img.faultCount.reset();
    // Any failed request discards the whole image, however far it was read.
    if (!w.error.isEmpty()) {
        if (error)
            *error = w.error;
        return std::nullopt;
    }
    return img;
}
