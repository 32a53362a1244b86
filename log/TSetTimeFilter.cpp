#include "log/TSetTimeFilter.h"

TSetTimeFilter::TSetTimeFilter(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SetTimeFilter"));
}

TSetTimeFilter::~TSetTimeFilter() = default;
