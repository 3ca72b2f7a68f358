#pragma once

#include <QString>

namespace ondrel {

// "config.ini" in the folder "config": holding "1" it offers the system disk for upgrade.
inline const QString CONFIG_INI_PATH = QStringLiteral("config/config.ini");

struct ConfigIni {
    bool read = false;
    QString content;  // stripped of surrounding white space
    QString failure;  // why it could not be opened or read
};

// Opens the file for reading and writing (it is never created) and reads all of it: only a
// regular file of at most a few KiB, never a FIFO or a device (which is not even opened).
ConfigIni read_config_ini(const QString& path = CONFIG_INI_PATH);

// True when the content offers the system disk for upgrade.
bool offers_system_disk(const ConfigIni& config);

}  // namespace ondrel
