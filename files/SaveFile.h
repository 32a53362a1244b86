// Writing through a QSaveFile so that a file is only ever replaced by a complete new one:
// every write is checked (a short write included), the data is on the disk before the
// rename, and a write that fails removes its temporary file at once and leaves the old file.
// A file size limit never ends the program by SIGXFSZ here: the write fails with its reason.
#pragma once

#include <QtGlobal>

class QSaveFile;
class QString;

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

} // namespace SaveFile
