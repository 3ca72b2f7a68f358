#pragma once
// The question before "Upgrade All": one dialog that lists every drive about to be upgraded, the
// ones whose data the upgrade erases in orange.

#include <QMessageBox>

#include <memory>
#include <vector>

class QString;
class QWidget;

namespace ondrel {

struct PanelOffer;

// The question as a message box in the window's dark look, No as its default button.
std::unique_ptr<QMessageBox> make_upgrade_all_question(QWidget& parent, const std::vector<PanelOffer>& drives);

// Asks it; true when the technician answers Yes.
bool ask_upgrade_all(QWidget& parent, const std::vector<PanelOffer>& drives);

}  // namespace ondrel
