// STUB: replaced by its owner.
#include "files/ConfigFile.h"
LinkSettings LinkSettings::defaults() { return {"COM1", "19200", "N", "2", "1", 1}; }
QString defaultConfigPath() { return {}; }
int ReadConfigFile(LinkSettings&, const QString&, QString*) { return 1; }
int WriteConfigFile(const LinkSettings&, const QString&) { return 1; }
