// tavin.xml: the serial-line settings the link reads at every connect. An XML-like text of
// exactly four lines, written and read line by line, never with an XML parser.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

struct LinkSettings {
    // Capacities of the fields (characters); a longer value is cut. A port name takes any
    // path the system takes (4096 bytes with the terminating zero).
    static constexpr int PortNameCapacity = 4095;
    static constexpr int BaudCapacity = 29;
    static constexpr int TextCapacity = 9; // Parity, StopBits, ModbusAddress

    QByteArray PortName;
    QByteArray Baud;
    QByteArray Parity;
    QByteArray StopBits;
    QByteArray ModbusAddress;
    uint8_t UseFtdi = 0;

    // The dialog's defaults: COM1, 19200, N, 2, address 1, FTDI on.
    static LinkSettings defaults();
};

// The folder of the program followed by tavin.xml; where that folder cannot be written (an
// installed program), the main window's folder in the user's configuration instead
// (~/.config/lvu), whichever program asks: lvu-read reads the connection the window keeps.
QString defaultConfigPath();

// 1: no file of that path (settings untouched); 0: read. 2: reading stopped with an error
// (a "use" that is not an integer, or a file that cannot be opened), its text in *error; the
// fields read before the error keep their values and UseFtdi is 0. Only a regular file of at
// most 64 KiB is read; anything else (a FIFO, a device, a larger file) cannot be opened.
int ReadConfigFile(LinkSettings& settings, const QString& path = {}, QString* error = nullptr);
// 1: the file cannot be written, its reason in *error; an existing file is left as it was
// (unless its folder takes no temporary file and it was rewritten in place). 0: the four
// lines written.
int WriteConfigFile(const LinkSettings& settings, const QString& path = {},
                    QString* error = nullptr);

// Reader helpers.
QByteArray ElementName(const QByteArray& line);
QByteArray AttributeValue(const QByteArray& line, const QByteArray& attribute);
// false when the value is not a decimal integer (an empty value included).
bool AttributeInt(const QByteArray& line, const QByteArray& attribute, int* value);
// false on a conversion error (message in *error).
bool ApplyElement(const QByteArray& element, const QByteArray& line, LinkSettings& settings,
                  QString* error = nullptr);
