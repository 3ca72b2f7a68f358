#pragma once

#include "app/drive_status.h"

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;

namespace ondrel {

// The three groups of the device tree, always in this order.
inline const QString SYSTEM_DISKS = QStringLiteral("System Disks");
inline const QString HARD_DISKS = QStringLiteral("Hard Disks");
inline const QString BOOT_DISKS = QStringLiteral("Boot Disks");

// Appends a checked top-level group with one checked child per serial number, in the given
// order; a child's tool tip is "S/N: " and its serial number.
void add_group(QTreeWidget& tree, const QString& title, const QStringList& serial_numbers);

// Check propagation for an item the user changed: its children take its state, and its parent
// becomes checked when all of the parent's children are checked, otherwise unchecked.
void propagate_check(QTreeWidgetItem& item);

// The serial numbers of the unchecked drives (children) of every group.
QStringList unchecked_drives(const QTreeWidget& tree);

// Unchecks the drives (children) with these serial numbers, then checks each group exactly
// when all its children are checked. True when some drive was unchecked.
bool uncheck_drives(QTreeWidget& tree, const QStringList& serial_numbers);

// The column beside the serial numbers that shows each drive's status.
inline constexpr int STATUS_COLUMN = 1;

// Shows `status` beside every entry of the drive with this serial number: its text, colour and
// icon. Changing an item's text is a change of the item to the tree: callers that listen to
// check changes stop listening meanwhile.
void show_drive_status(QTreeWidget& tree, const QString& serial_number, const DriveStatus& status);

// The serial numbers of every drive (child) of the tree, in tree order.
QStringList tree_drives(const QTreeWidget& tree);

struct CheckedDrive {
    QString group;
    QString serial_number;
};

// The checked children of the named groups, in tree order.
std::vector<CheckedDrive> checked_drives(const QTreeWidget& tree, const QStringList& groups);

}  // namespace ondrel
