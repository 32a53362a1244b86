// STUB: replaced by its owner.
#include "link/StatusTexts.h"
const StatusTextTable StatusTextsRu{};
const StatusTextTable StatusTextsEn{};
const FailureTextTable FailureTexts{};
const StatusTextTable& statusTextsFor(int f) { return f == 0 ? StatusTextsRu : StatusTextsEn; }
