// The time filter dialog: its controls are the filter of the tables.
#pragma once

#include <QDialog>
#include <cstdint>

class TSetTimeFilter : public QDialog {
    Q_OBJECT
public:
    explicit TSetTimeFilter(QWidget* parent = nullptr);
    ~TSetTimeFilter() override;

    int32_t Target = 0;
};
