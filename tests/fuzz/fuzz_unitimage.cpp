// Unit-image loader and builder on arbitrary JSON: a unit or an error naming the position.
#include "sim/SimUnit.h"
#include "sim/UnitImage.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray json(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    auto image = UnitImage::fromJson(json, QStringLiteral("fuzz.json"), &error);
    if (!image) {
        if (error.isEmpty())
            __builtin_trap();
        return 0;
    }
    SimUnit unit(*image);
    // A directory read, a variable and a record through the unit's request path.
    const QByteArray requests[] = {
        QByteArray::fromHex("10001000020400000008"), QByteArray::fromHex("040010000a"),
        QByteArray::fromHex("030076 0001").replace(' ', ""), QByteArray::fromHex("0410000006"),
        QByteArray::fromHex("0440000009")};
    for (const QByteArray& pdu : requests)
        (void)unit.handle(pdu);
    return 0;
}
