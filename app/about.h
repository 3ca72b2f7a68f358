#pragma once

#include "app/software_info.h"

#include <QDialog>
#include <QPoint>

#include <memory>

class QMouseEvent;
class Ui_AboutWindow;

namespace ondrel {

// The About dialog: product and file versions, the components the build uses
// with their licences, the logo, and the maker's rights notice. It can be
// dragged by its surface.
class About : public QDialog {
  Q_OBJECT

 public:
  explicit About(const SoftwareInfo& info, QWidget* parent = nullptr);
  ~About() override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void fill_table(const SoftwareInfo& info);
  void set_row(int row, const QString& name, const QString& value);

  std::unique_ptr<Ui_AboutWindow> ui;
  bool ismoving = false;
  QPoint start_point;
  QPoint window_point;
};

}  // namespace ondrel
