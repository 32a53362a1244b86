// tavin.xml reader on arbitrary bytes: settings within their capacities, or an error.
#include "files/ConfigFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

// Created once in LLVMFuzzerInitialize and never deleted, so every input overwrites the same
// tavin.xml in one temporary directory for the whole run.
static QTemporaryDir* g_dir = nullptr;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Static, so the application object lives for the whole fuzzing run rather than ending with
    // this call.
    static QCoreApplication app(*argc, *argv);
    g_dir = new QTemporaryDir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = g_dir->filePath(QStringLiteral("tavin.xml"));
    {
        // The inner scope closes the file so that the bytes are written out before ReadConfigFile
        // opens it by path.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    // Starting from the defaults means any field the reader leaves alone still has a size for the
    // capacity checks below.
    LinkSettings s = LinkSettings::defaults();
    QString error;
    const int rc = ReadConfigFile(s, path, &error);
    // Only the return codes 0, 1 and 2 count as a result; anything else traps so the fuzzer
    // records a crash, as does any field longer than its capacity.
    if (rc < 0 || rc > 2)
        __builtin_trap();
    if (s.PortName.size() > LinkSettings::PortNameCapacity ||
        s.Baud.size() > LinkSettings::BaudCapacity ||
        s.Parity.size() > LinkSettings::TextCapacity ||
        s.StopBits.size() > LinkSettings::TextCapacity ||
        s.ModbusAddress.size() > LinkSettings::TextCapacity)
        __builtin_trap();
    // The line helpers on the raw input as one line.
    const QByteArray line(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)ElementName(line);
    (void)AttributeValue(line, "name");
    int v = 0;
    (void)AttributeInt(line, "use", &v);
    return 0;
}
