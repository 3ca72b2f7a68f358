/*
 * Gives each action its polkit id and the sentence a refused caller reads. Neither switch has a
 * default, so a compiler that warns of unhandled enumerators can point at an action added without
 * its texts.
 */
#include "helper/service/actions.h"

namespace ondrel::helper {

const char* action_id(Action action)
{
    switch (action) {
    case Action::read_drive:
        return "org.ondrel.helper.read-drive";
    case Action::upgrade_firmware:
        return "org.ondrel.helper.upgrade-firmware";
    case Action::destructive:
        return "org.ondrel.helper.destructive";
    case Action::rescan_bus:
        return "org.ondrel.helper.rescan-bus";
    }
    // Reached only by a value that is no enumerator; it asks for the destructive grant, as an
    // unrecognised drive command does.
    return "org.ondrel.helper.destructive";
}

const char* refusal_text(Action action)
{
    switch (action) {
    case Action::read_drive:
        return "not authorised to read drive information";
    case Action::upgrade_firmware:
        return "not authorised to upgrade firmware";
    case Action::destructive:
        return "not authorised to format or erase drive data";
    case Action::rescan_bus:
        return "not authorised to rescan the PCI bus";
    }
    return "not authorised";
}

}  // namespace ondrel::helper
