// Table-file reader on arbitrary bytes: a table or an error, never a crash.
#include "files/TableFile.h"
#include "log/LogTable.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

static QTemporaryDir* g_dir = nullptr;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    g_dir = new QTemporaryDir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = g_dir->filePath(QStringLiteral("in.csv"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    LogTable table;
    table.setRowCount(35);
    QString error;
    if (ReadTableFile(table, path, &error)) {
        // Every row has its four cells; writing it back must succeed.
        for (int r = 1; r < table.RowCount(); ++r)
            (void)table.cell(3, r);
        const QString out = g_dir->filePath(QStringLiteral("out.csv"));
        if (!WriteTableFile(table, out, &error))
            __builtin_trap();
    }
    return 0;
}
