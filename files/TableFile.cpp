// STUB: replaced by its owner.
#include "files/TableFile.h"
bool WriteTableFile(const LogTable&, const QString&, QString*) { return false; }
bool ReadTableFile(LogTable&, const QString&, QString*) { return false; }
