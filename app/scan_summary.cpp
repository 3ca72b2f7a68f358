/*
 * Words a scan's result for people: scan_summary gives one line of counts, left_out_details one
 * line per device with both reasons for its failure. Both only read the drives they are given.
 */
#include "app/scan_summary.h"

#include <QStringList>

namespace ondrel {
namespace {

// The count picks the word: 1 gives "1 device", 2 gives "2 devices".
QString counted(std::size_t count, const QString& one, const QString& many)
{
    return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? one : many);
}

}  // namespace

QString scan_summary(const ScannedDrives& drives)
{
    const std::size_t found = drives.system_disk.size() + drives.disks.size() + drives.bdisks.size();
    QString summary;
    if (found == 0) {
        summary = QStringLiteral("No drives found");
    } else {
        // Kinds without drives are left out: 1 system disk and 2 loader mode drives give "3
        // drives: 1 system, 2 loader mode".
        QStringList kinds;
        if (!drives.system_disk.empty())
            kinds << QStringLiteral("%1 system").arg(drives.system_disk.size());
        if (!drives.disks.empty())
            kinds << QStringLiteral("%1 user mode").arg(drives.disks.size());
        if (!drives.bdisks.empty())
            kinds << QStringLiteral("%1 loader mode").arg(drives.bdisks.size());
        summary = QStringLiteral("%1: %2").arg(counted(found, QStringLiteral("drive"), QStringLiteral("drives")),
                                               kinds.join(QStringLiteral(", ")));
    }
    if (!drives.left_out.empty()) {
        QStringList paths;
        for (const LeftOutDevice& device : drives.left_out)
            paths << device.path;
        // Both texts go into one arg call, which fills the places in a single pass, so a "%1"
        // inside a path is not replaced. This part also follows "No drives found".
        summary += QStringLiteral("; %1 not recognised (%2)")
                       .arg(counted(drives.left_out.size(), QStringLiteral("device"), QStringLiteral("devices")),
                            paths.join(QStringLiteral(", ")));
    }
    return summary;
}

QString left_out_details(const ScannedDrives& drives)
{
    QStringList lines;
    for (const LeftOutDevice& device : drives.left_out) {
        lines << QStringLiteral("%1 - user mode: %2; loader mode: %3")
                     .arg(device.path, device.user_failure, device.loader_failure);
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace ondrel
