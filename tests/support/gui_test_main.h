#pragma once
// main() of the test programs whose widgets need a QApplication; it takes precedence over
// the one in gtest_main. Include it from exactly one file of such a program.
#include "app/ui/image_resources.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <optional>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define ONDREL_LEAK_CHECKED 1
#endif

namespace {

// Qt's offscreen platform never frees the screen it creates with the application; those
// allocations are not ours to report.
void start_application(std::optional<QApplication>& application, int& argc, char** argv)
{
#if defined(ONDREL_LEAK_CHECKED)
    __lsan::ScopedDisabler platform_allocations;
#endif
    application.emplace(argc, argv);
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    std::optional<QApplication> application;
    start_application(application, argc, argv);
    ondrel::register_ui_resources();
    return RUN_ALL_TESTS();
}
