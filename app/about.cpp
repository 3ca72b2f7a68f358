/*
 * Shows a SoftwareInfo in a dialog that can be dragged by its surface. The constructor sets up the
 * form first, because the later steps write to its widgets, then fills the table and adds a close
 * button. The mouse handlers share three fields: a left press records where the pointer and the
 * window are, moves place the window from both, and a release ends the drag.
 */
#include "app/about.h"

#include "app/dialog_style.h"
#include "ui_about_window.h"

#include <QBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidgetItem>

namespace ondrel {

About::About(const SoftwareInfo& info, QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui_AboutWindow>())
{
    ui->setupUi(this);
    apply_dialog_style(*this);
    setWindowTitle(info.product_name);
    // The desktop's own frame and close control serve this dialog.
    ui->frameTitle->hide();
    connect(ui->closepushButton, &QPushButton::clicked, this, &QDialog::reject);
    ui->lableSoftName->setText(info.file_name);
    fill_table(info);
    ui->labelRightsNotice->setText(info.rights_notice);
    add_close_button();
}

// A visible way out besides Esc and the desktop's frame: "Close" at the bottom right, the
// default button, so Enter closes the dialog as well.
void About::add_close_button()
{
    auto button = std::make_unique<QPushButton>(tr("Close"));
    button->setObjectName(QStringLiteral("pushButtonAboutClose"));
    button->setDefault(true);
    button->setFixedSize(CLOSE_BUTTON_WIDTH, CLOSE_BUTTON_HEIGHT);
    button->setStyleSheet(
        QStringLiteral("QPushButton { color: rgb(255, 255, 255); background-color: rgba(11, 178, 255, 45);"
                       " border: 1px solid rgb(11, 178, 255); border-radius: 4px; }"
                       "QPushButton:hover { background-color: rgba(11, 178, 255, 100); }"
                       "QPushButton:focus { border: 2px solid rgb(160, 224, 255); }"));
    connect(button.get(), &QPushButton::clicked, this, &QDialog::accept);
    auto row = std::make_unique<QHBoxLayout>();
    row->setContentsMargins(0, 0, CLOSE_BUTTON_MARGIN, CLOSE_BUTTON_MARGIN);
    row->addStretch();
    row->addWidget(button.release());  // owned by the dialog once the row is in its layout
    // The form's top layout has to be a QBoxLayout, since the cast gives null for other kinds.
    // Inserting at the notice's index puts the row just before it.
    auto* layout = qobject_cast<QBoxLayout*>(this->layout());
    layout->insertLayout(layout->indexOf(ui->labelRightsNotice), row.release());
}

// Defaulted here because the header only declares Ui_AboutWindow, and unique_ptr needs the
// complete type to delete it.
About::~About() = default;

void About::fill_table(const SoftwareInfo& info)
{
    // Rows 0 to 3 are written without being inserted, so the form has to supply them. Licences
    // follow the rows already there: after four, the first lands in row 4.
    set_row(0, tr("Product version:"), info.product_version);
    set_row(1, tr("File version:"), info.file_version);
    set_row(2, QString(), QString());
    set_row(3, tr("Powered by:"), tr("License"));
    for (const auto& [component, licence] : info.licensing) {
        const int row = ui->tableWidget->rowCount();
        ui->tableWidget->insertRow(row);
        set_row(row, component + QLatin1Char(':'), licence);
    }
}

void About::set_row(int row, const QString& name, const QString& value)
{
    ui->tableWidget->setItem(row, 0, new QTableWidgetItem(name));
    ui->tableWidget->setItem(row, 1, new QTableWidgetItem(value));
}

void About::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        ismoving = true;
        start_point = event->globalPos();
        // The frame's corner, because move() places a window by its frame. Pressed at (500, 300)
        // with the frame at (400, 200), a pointer at (520, 290) moves it to (420, 190).
        window_point = frameGeometry().topLeft();
    }
    QDialog::mousePressEvent(event);
}

void About::mouseMoveEvent(QMouseEvent* event)
{
    if (ismoving)
        move(window_point + (event->globalPos() - start_point));
    QDialog::mouseMoveEvent(event);
}

void About::mouseReleaseEvent(QMouseEvent* event)
{
    ismoving = false;
    QDialog::mouseReleaseEvent(event);
}

}  // namespace ondrel
