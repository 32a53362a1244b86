// STUB: replaced by its owner.
#include "link/Download.h"
Download::Download(LvuCore& core) : m_core(core) {}
void Download::FileNew1Execute() {}
void Download::DownloadStep() {}
void Download::NextBlock() {}
void Download::FinishDownload() {}
