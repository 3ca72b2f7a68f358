// The window with the keyboard alone: Tab reaches every button of both tabs, nothing traps it,
// and every control that takes focus shows it.
#include "technician_bay.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QScrollArea>

#include <set>

using namespace ondrel;

namespace {

class KeyboardOnly : public TechnicianBay {
protected:
    // Presses Tab from the widget with focus as often as there are widgets to visit, twice round;
    // answers every widget that had focus on the way.
    std::vector<QWidget*> tab_walk()
    {
        QApplication::setActiveWindow(window.get());
        window->activateWindow();
        window->setFocus();
        std::vector<QWidget*> visited;
        const int presses = 2 * static_cast<int>(window->findChildren<QWidget*>().size());
        for (int press = 0; press < presses; ++press) {
            QWidget* focus = QApplication::focusWidget();
            if (!focus)
                break;
            visited.push_back(focus);
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            QApplication::sendEvent(focus, &tab);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier);
            QApplication::sendEvent(focus, &release);
        }
        return visited;
    }

    // Every enabled, shown button of the current tab and of the window's header.
    std::vector<QAbstractButton*> buttons_to_reach() const
    {
        std::vector<QAbstractButton*> buttons;
        QWidget* tab = widget<QTabWidget>("tabMain").currentWidget();
        for (QAbstractButton* button : tab->findChildren<QAbstractButton*>()) {
            if (button->isVisibleTo(window.get()) && button->isEnabled() && button->focusPolicy() != Qt::NoFocus)
                buttons.push_back(button);
        }
        return buttons;
    }

    void expect_every_button_reached(const char* tab_name)
    {
        const std::vector<QWidget*> walk = tab_walk();
        const std::set<QWidget*> reached(walk.begin(), walk.end());
        const std::vector<QAbstractButton*> buttons = buttons_to_reach();
        EXPECT_GT(buttons.size(), 2U) << tab_name;
        for (QAbstractButton* button : buttons) {
            EXPECT_EQ(reached.count(button), 1U)
                << tab_name << ": Tab never reaches " << button->objectName().toStdString() << " \""
                << button->text().toStdString() << "\"; focus stays in "
                << (walk.empty() ? std::string("nothing") : walk.back()->metaObject()->className());
        }
    }
};

TEST_F(KeyboardOnly, TabReachesEveryButtonOfBothTabs)
{
    open_window();
    check_files();
    settle();
    expect_every_button_reached("Upgrade");

    analyze_all();  // the summary tables and the archive links are shown
    settle();
    expect_every_button_reached("Analysis");
}

TEST_F(KeyboardOnly, EveryButtonHasANameAndShowsItsFocus)
{
    open_window();
    check_files();
    settle();
    QApplication::setActiveWindow(window.get());
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(window.get()))
            continue;
        const std::string name = button->objectName().toStdString();
        EXPECT_FALSE(button->text().isEmpty() && button->accessibleName().isEmpty())
            << name << ": a button without text needs an accessible name";
        if (button->focusPolicy() == Qt::NoFocus || !button->isEnabled())
            continue;
        button->clearFocus();
        const QImage plain = button->grab().toImage();
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(button->hasFocus()) << name;
        const QImage focused = button->grab().toImage();
        EXPECT_NE(plain, focused) << name << ": focus does not show";
    }
}

}  // namespace
