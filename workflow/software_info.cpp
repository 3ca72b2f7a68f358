/*
 * Builds the tool's name and version record and keeps one shared instance of it. Readers see it
 * through a const reference, while the start-up call assigns new contents to the same object, so
 * the reference stays valid.
 */
#include "workflow/software_info.h"

#include <QDate>

namespace ondrel {
namespace {

SoftwareInfo& stored_software_info()
{
    // Created on the first call, so SOFTWARE_INFO can bind to it whatever the initialisation
    // order. The year 0 never shows, as an empty notice has no placeholder.
    static SoftwareInfo info = make_software_info(MakerIdentity{}, 0);
    return info;
}

}  // namespace

const SoftwareInfo& SOFTWARE_INFO = stored_software_info();

SoftwareInfo make_software_info(const MakerIdentity& maker, int year)
{
    SoftwareInfo info;
    info.file_version = QStringLiteral("1.4.0.0");
    info.product_version = QStringLiteral("1.4.1");
    info.file_name = QStringLiteral("Ondrel Tool");
    info.product_name = QStringLiteral("Veltrane Ondrel Tool");
    info.description = QStringLiteral("Veltrane Ondrel Tool");
    info.company = maker.company;
    info.rights_notice = QString(maker.rights_notice).replace(QLatin1String("{year}"), QString::number(year));
    // The third-party libraries linked into the product (test-only tools excluded).
    info.licensing = {
        {QStringLiteral("Qt 5"), QStringLiteral("LGPLv3")},
        {QStringLiteral("OpenSSL"), QStringLiteral("Apache-2.0")},
        {QStringLiteral("nlohmann/json"), QStringLiteral("MIT")},
    };
    return info;
}

void init_software_info(const MakerIdentity& maker)
{
    stored_software_info() = make_software_info(maker, QDate::currentDate().year());
}

}  // namespace ondrel
