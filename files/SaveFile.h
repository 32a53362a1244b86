// Writing through a QSaveFile so that a file is only ever replaced by a complete new one:
// every write is checked (a short write included), the data is on the disk before the
// rename, and a write that fails removes its temporary file at once and leaves the old file.
//
// OutputFile is what the user names as an output: a regular file goes through a QSaveFile as
// above; an existing device, FIFO or standard stream is written in place, never replaced.
// Neither a file size limit nor a reader that goes away ends the program by a signal: both
// are write failures with the system's reason.
//
// openRegularFile is the reading side: a file the program reads (a table file, tavin.xml)
// must be a regular one.
#pragma once

#include <QString>
#include <QtGlobal>
#include <memory>

class QFile;
class QSaveFile;

// Opens a regular file for reading. Anything else (a FIFO, a device, a folder) is refused
// without being read from, with `notRegular` as the reason: a FIFO without a writer would
// block, a device may never end. Opened without waiting, and what was opened is checked, not
// the name (it may change in between). On failure returns false with the reason in *reason.
bool openRegularFile(QFile& file, const QString& path, const QString& notRegular, QString* reason);

namespace SaveFile
{

// Opens the file for writing, unbuffered: each writeAll goes to the system at once, so that its
// failure is seen where it happens. On failure returns false with the reason in *reason.
bool open(QSaveFile& file, QString* reason);
// Writes all size bytes. A short write (a disk filling up, a file size limit) is retried for
// the rest, so that a failure carries the system's reason. On failure returns false with the
// reason in *reason and discards the file.
bool writeAll(QSaveFile& file, const char* data, qsizetype size, QString* reason);
// Everything written reaches the disk (buffers flushed, synced); a write error that shows only
// now (a delayed allocation, a network disk) fails here. On failure returns false with the
// reason and discards the file. The file stays open and uncommitted.
bool sync(QSaveFile& file, QString* reason);
// sync, then the new file replaces the old one. On failure returns false with the reason; the
// old file is untouched and no temporary file is left.
bool commit(QSaveFile& file, QString* reason);
// Drops what was written: the temporary file is removed, the old file stays.
void discard(QSaveFile& file);

// Writes all size bytes to an open descriptor (standard output, a device), retrying short and
// interrupted writes. A reader that has gone away is the failure EPIPE, not a signal. On
// failure returns false with the reason in *reason.
bool writeAll(int fd, const char* data, qsizetype size, QString* reason);

} // namespace SaveFile

// One output named by the user, written whole or, where the system cannot take a write back,
// in place:
// - a regular file, or a name where nothing is yet: through a temporary file that replaces it
//   only at commit (the SaveFile functions above);
// - an existing character device, a FIFO, or one of the program's own standard streams
//   (/dev/stdout, /dev/fd/N): opened as it is and written in place, never renamed over or
//   removed. A FIFO that nobody reads is refused at once instead of waiting for a reader;
// - a folder, a block device or a socket: refused.
class OutputFile
{
public:
    explicit OutputFile(const QString& path);
    ~OutputFile(); // drops what was not committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The reason a path can never take an output (a folder, a block device, a socket), or an
    // empty text. Checked by open as well; tools ask before they start a long job.
    static QString refusal(const QString& path);

    // On failure returns false with the reason in *reason; nothing is changed.
    bool open(QString* reason);
    // After open: the output is written in place, so what is written cannot be taken back.
    bool inPlace() const { return m_inPlace; }
    // On failure returns false with the reason; a temporary file is discarded, an output in
    // place keeps what it got.
    bool writeAll(const char* data, qsizetype size, QString* reason);
    // Everything written has reached the system (a file is synced to the disk). On failure
    // returns false with the reason, as writeAll.
    bool sync(QString* reason);
    // sync, then the temporary file replaces the old file; an output in place is closed. On
    // failure returns false with the reason, and a temporary file is gone.
    bool commit(QString* reason);
    // Drops the temporary file (the old file stays); an output in place is closed.
    void discard();
    const QString& path() const { return m_path; }

private:
    QString m_path;
    std::unique_ptr<QSaveFile> m_file;
    int m_fd = -1;
    bool m_inPlace = false;
};
