#pragma once

#include "workflow/maker_identity.h"

#include <QString>

#include <utility>
#include <vector>

namespace ondrel {

// The tool's names and versions and the third-party components the build
// uses. Everything but the maker's company and rights notice is fixed at build
// time; those two come from configuration, the notice with the start year.
struct SoftwareInfo {
    QString file_version;
    QString product_version;
    QString file_name;
    QString product_name;
    QString description;
    QString company;
    QString rights_notice;
    // component name -> licence name, in display order
    std::vector<std::pair<QString, QString>> licensing;
};

// The record for a maker identity, its rights notice dated to the given year.
SoftwareInfo make_software_info(const MakerIdentity& maker, int year);

// Fills SOFTWARE_INFO with the maker's identity and the current year; called
// once at start-up. Until then the record holds the build-time texts only.
void init_software_info(const MakerIdentity& maker);

extern const SoftwareInfo& SOFTWARE_INFO;

}  // namespace ondrel
