#pragma once

#include <QString>

namespace ondrel {

// Who makes the drives, as the deployment configures it: the company name and
// the rights notice shown at the foot of the About dialog. The notice may hold
// the placeholder "{year}", which receives the year the program started.
struct MakerIdentity {
    QString company;
    QString rights_notice;
};

// The configuration file, relative to the working directory:
//   {"company": "...", "rights notice": "Copyright (C) {year} ..."}
inline const QString MAKER_IDENTITY_FILE = QStringLiteral("config/maker.json");

struct LoadedMakerIdentity {
    MakerIdentity identity;
    QString problem;  // empty when the file was read; otherwise what went wrong
};

// Reads the maker's identity. A missing, unreadable or malformed file gives an
// empty identity and a problem text for the caller's log; it is never fatal.
LoadedMakerIdentity load_maker_identity(const QString& path);

}  // namespace ondrel
