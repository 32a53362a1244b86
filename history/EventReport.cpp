#include "history/EventReport.h"
