/*
 * Keeps a two-level check tree in which top-level items are groups and their children are drives,
 * known by the serial number in column 0. The check marks live only in the items, so each query
 * walks groups and children afresh and returns what it finds in tree order. Changes to a drive's
 * mark are followed by working out its group's mark again from all the children. Status updates
 * take a separate path: they find the drive's entries by serial number and touch only the status
 * column.
 */
#include "app/device_tree.h"

#include <QBrush>
#include <QColor>
#include <QIcon>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QVariant>

#include <memory>
#include <optional>

namespace ondrel {
namespace {

// A drive's entry. Every change of an item's data makes the tree measure the item's row anew
// (the text of all its columns), and a drive's percent changes often while it works: a new
// percent changes only the status's text. The status's tool tip is made from that text when
// asked for, and its icon and colour change with the drive's state only.
class DriveItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;

    QVariant data(int column, int role) const override
    {
        // Before the first status the base class answers, so no tool tip is made from an empty
        // status; afterwards it reads like "SN1: 42 %".
        if (column == STATUS_COLUMN && role == Qt::ToolTipRole && shown_state_)
            return QStringLiteral("%1: %2").arg(text(0), text(STATUS_COLUMN));
        return QTreeWidgetItem::data(column, role);
    }

    void show_status(const DriveStatus& status)
    {
        setText(STATUS_COLUMN, status_text(status));
        // The empty optional equals no state, so the first status sets icon and colour even when
        // it is `ready`.
        if (shown_state_ == status.state)
            return;
        shown_state_ = status.state;
        setIcon(STATUS_COLUMN, status_icon(status.state));
        setForeground(STATUS_COLUMN, QBrush(status_colour(status.state)));
    }

private:
    std::optional<DriveState> shown_state_;  // none before the first status
};

template <typename Item>
std::unique_ptr<Item> checked_item(const QString& text)
{
    auto item = std::make_unique<Item>(QStringList{text});
    // Replaces the default flags, which would also allow dragging and dropping.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Checked);
    return item;
}

// A parent without children counts as all checked.
bool all_children_checked(const QTreeWidgetItem& parent)
{
    for (int i = 0; i < parent.childCount(); ++i) {
        if (parent.child(i)->checkState(0) != Qt::Checked)
            return false;
    }
    return true;
}

}  // namespace

void add_group(QTreeWidget& tree, const QString& title, const QStringList& serial_numbers)
{
    // The group is filled before it joins the tree, so building it sends no item changes. Each
    // release() hands the item to its new parent, which deletes it.
    auto group = checked_item<QTreeWidgetItem>(title);
    for (const QString& serial_number : serial_numbers) {
        auto child = checked_item<DriveItem>(serial_number);
        child->setToolTip(0, QStringLiteral("S/N: ") + serial_number);
        group->addChild(child.release());
    }
    tree.addTopLevelItem(group.release());
}

// Either half applies, as a group has no parent and a drive no children. Every setCheckState can
// make the tree report another item change, so a listener that calls this must not be listening
// meanwhile. With two of three drives checked the group is unchecked; checking the third checks
// it.
void propagate_check(QTreeWidgetItem& item)
{
    const Qt::CheckState state = item.checkState(0);
    for (int i = 0; i < item.childCount(); ++i)
        item.child(i)->setCheckState(0, state);
    if (QTreeWidgetItem* parent = item.parent()) {
        parent->setCheckState(0, all_children_checked(*parent) ? Qt::Checked : Qt::Unchecked);
    }
}

QStringList unchecked_drives(const QTreeWidget& tree)
{
    QStringList serial_numbers;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        const QTreeWidgetItem* group = tree.topLevelItem(i);
        for (int j = 0; j < group->childCount(); ++j) {
            if (group->child(j)->checkState(0) != Qt::Checked)
                serial_numbers << group->child(j)->text(0);
        }
    }
    return serial_numbers;
}

// Serial numbers that are not in the tree are ignored. The result tells whether a listed drive was
// found, even one that was unchecked already.
bool uncheck_drives(QTreeWidget& tree, const QStringList& serial_numbers)
{
    bool unchecked = false;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        QTreeWidgetItem* group = tree.topLevelItem(i);
        for (int j = 0; j < group->childCount(); ++j) {
            QTreeWidgetItem* child = group->child(j);
            if (!serial_numbers.contains(child->text(0)))
                continue;
            child->setCheckState(0, Qt::Unchecked);
            unchecked = true;
        }
        group->setCheckState(0, all_children_checked(*group) ? Qt::Checked : Qt::Unchecked);
    }
    return unchecked;
}

// The walk goes on after a match, since the same serial number may stand in several groups.
void show_drive_status(QTreeWidget& tree, const QString& serial_number, const DriveStatus& status)
{
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        QTreeWidgetItem* group = tree.topLevelItem(i);
        for (int j = 0; j < group->childCount(); ++j) {
            auto* child = dynamic_cast<DriveItem*>(group->child(j));
            if (child && child->text(0) == serial_number)
                child->show_status(status);
        }
    }
}

QStringList tree_drives(const QTreeWidget& tree)
{
    QStringList serial_numbers;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        const QTreeWidgetItem* group = tree.topLevelItem(i);
        for (int j = 0; j < group->childCount(); ++j)
            serial_numbers << group->child(j)->text(0);
    }
    return serial_numbers;
}

std::vector<CheckedDrive> checked_drives(const QTreeWidget& tree, const QStringList& groups)
{
    std::vector<CheckedDrive> drives;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        const QTreeWidgetItem* group = tree.topLevelItem(i);
        // Titles must match exactly. The group's own mark is not consulted: a checked drive counts
        // even when a sibling has left its group unchecked.
        if (!groups.contains(group->text(0)))
            continue;
        for (int j = 0; j < group->childCount(); ++j) {
            const QTreeWidgetItem* child = group->child(j);
            if (child->checkState(0) == Qt::Checked)
                drives.push_back({group->text(0), child->text(0)});
        }
    }
    return drives;
}

}  // namespace ondrel
