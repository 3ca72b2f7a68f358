#pragma once
// The whole tool as a technician uses it: the product's main window with its real panels and
// workers, on a bay of eight drives of both families in both modes, in a temporary working
// directory, with one firmware package per drive sealed by the package tool. Sleeps run on a
// virtual clock; files are opened afterwards with the tool's own reader, `ondrel-cli open`.

#include "analysis/cli_support.h"

#include "app/analysis.h"
#include "app/main_window.h"
#include "app/upgrade_panel.h"
#include "demo/demo_keys.h"
#include "support/family_bay.h"
#include "emulator/firmware_image.h"
#include "utils/file_io.h"
#include "utils/hex.h"
#include "utils/local_date.h"
#include "utils/log_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QLabel>
#include <QTreeWidget>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

// What the drive itself holds, read from the virtual drive rather than through the tool.
struct DriveTruth {
    bool user_mode = true;
    std::string firmware_version;
    std::string configuration;
    std::string product_version;
};

// The package a drive of the bay gets.
enum class PackageKind { compatible_same, compatible_different, incompatible_clear_bbt, incompatible_keep_bbt, loader };

struct BayDrive {
    std::string serial;
    std::shared_ptr<ondrel::emulator::VtDrive> nvme;  // one of the two
    std::shared_ptr<ondrel::emulator::SxDrive> sata;
    PackageKind kind = PackageKind::compatible_same;
    // What the package installs.
    std::string new_firmware, new_configuration, new_product_version;

    ondrel::emulator::VirtualDrive& drive() const
    {
        return nvme ? static_cast<ondrel::emulator::VirtualDrive&>(*nvme) : *sata;
    }
};

class TechnicianBay : public FamilyBayTest {
protected:
    using Json = nlohmann::ordered_json;

    void SetUp() override
    {
        FamilyBayTest::SetUp();
        // A fixed morning, so a whole run stays on one day of logs and archives.
        clock = std::make_shared<ondrel::emulator::VirtualClock>(1.0, fixed_morning());
        ondrel::install_clock(clock);
        ASSERT_TRUE(work_directory.isValid());
        root = work_directory.path().toStdString();
        original_directory = QDir::currentPath();
        QDir::setCurrent(work_directory.path());
        write_key_file();
        add_drives();
        for (BayDrive& drive : drives)
            seal_package(drive);
    }

    void TearDown() override
    {
        window.reset();
        QDir::setCurrent(original_directory);
        FamilyBayTest::TearDown();
    }

    // The bench: four NVMe generations in user mode, a P4 in its loader, two SATA generations
    // in user mode and an S6 in its loader, with packages of every kind.
    void add_drives()
    {
        using namespace ondrel::emulator;
        add_nvme_drive(VtProject::p3, VtMode::user, "P3B21450002281", PackageKind::compatible_same, "VTP30109");
        add_nvme_drive(VtProject::k8, VtMode::user, "K8C23080001063", PackageKind::compatible_different, "VTK8002A");
        add_nvme_drive(VtProject::n7, VtMode::user, "N7A22470000352", PackageKind::incompatible_clear_bbt, "VTN7013B");
        add_nvme_drive(VtProject::p4, VtMode::user, "P4A23120000925", PackageKind::incompatible_keep_bbt, "P4A10B06");
        add_nvme_drive(VtProject::p4, VtMode::loader, "P4A23120000931", PackageKind::loader, "P4A10B06");
        // The SATA drives in user mode get images of another configuration (burned by their loader).
        add_sata_drive(SxProject::s5, SxMode::user, "S5E22390004410", PackageKind::compatible_different, "VSS5A103");
        add_sata_drive(SxProject::s4, SxMode::user, "S4D21160007735", PackageKind::compatible_different, "VS4R1A06");
        add_sata_drive(SxProject::s6, SxMode::loader, "S6F23020001184", PackageKind::loader, "VS6R1G02");
    }

    // Read under the drive's command lock, as the jobs' threads change its state under it.
    static DriveTruth truth_of(const BayDrive& drive)
    {
        const std::lock_guard<std::mutex> lock(drive.drive().command_lock());
        if (drive.nvme) {
            return {drive.nvme->mode() == ondrel::emulator::VtMode::user, drive.nvme->firmware(),
                    drive.nvme->configuration(), drive.nvme->product_version()};
        }
        const auto& id = drive.sata->content.configuration.config_id;
        return {drive.sata->mode() == ondrel::emulator::SxMode::user, drive.sata->content.internal_version,
                std::string(id, strnlen(id, sizeof id)), drive.sata->firmware()};
    }

    const BayDrive& drive_of(const std::string& serial) const
    {
        for (const BayDrive& drive : drives) {
            if (drive.serial == serial)
                return drive;
        }
        throw std::logic_error("no drive " + serial);
    }

    // Window ---------------------------------------------------------------------------------

    ondrel::MainWindow& open_window()
    {
        ondrel::MainWindowSetup setup;
        setup.confirm = [](QWidget&, const QString&) { return true; };
        setup.confirm_upgrades = [this](QWidget&, const std::vector<ondrel::PanelOffer>& offers) {
            upgrade_questions.push_back(offers);
            return true;
        };
        window = std::make_unique<ondrel::MainWindow>(std::move(setup));
        window->show();
        wait_for_scan();
        return *window;
    }

    void wait_for_scan()
    {
        wait_until([this] { return !window->scanning() && !window->building_panels(); }, "the scan");
    }

    // Runs the event loop until no worker runs, no job is counted and nothing changed for a
    // while: every status a worker sent has reached its panel, and every follow-up job ended.
    void settle()
    {
        int quiet_rounds = 0;
        wait_until(
            [&] {
                const bool busy = window->busy() || any_worker_running();
                quiet_rounds = busy ? 0 : quiet_rounds + 1;
                return quiet_rounds >= 10;
            },
            "the jobs");
    }

    template <typename Done>
    void wait_until(Done done, const std::string& what)
    {
        QElapsedTimer limit;
        limit.start();
        while (!done()) {
            if (limit.elapsed() > SETTLE_LIMIT_MS)
                throw std::runtime_error(what + " did not end in time");
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(2);
        }
    }

    bool any_worker_running() const
    {
        const ondrel::ScannedDrives& scanned = window->drives();
        for (const auto& map : {scanned.system_disk, scanned.disks}) {
            for (const auto& [serial, worker] : map) {
                if (worker->isRunning())
                    return true;
            }
        }
        for (const auto& [serial, worker] : scanned.bdisks) {
            if (worker->isRunning())
                return true;
        }
        return false;
    }

    template <typename Widget>
    Widget& widget(const char* name) const
    {
        auto* found = window->findChild<Widget*>(QString::fromLatin1(name));
        if (!found)
            throw std::logic_error(std::string("no widget ") + name);
        return *found;
    }
    void click(const char* button)
    {
        widget<QPushButton>(button).click();
        settle();
    }
    void show_tab(int index)
    {
        widget<QTabWidget>("tabMain").setCurrentIndex(index);
        settle();
    }

    // Serial number -> panel of the tab.
    template <typename Panel>
    static std::map<std::string, Panel*> panels_of(const std::vector<ondrel::JobPanel*>& panels)
    {
        std::map<std::string, Panel*> by_serial;
        for (ondrel::JobPanel* panel : panels) {
            auto* typed = qobject_cast<Panel*>(panel);
            if (!typed)
                throw std::logic_error("a panel of another kind");
            by_serial[panel->findChild<QGroupBox*>()->title().toStdString()] = typed;
        }
        return by_serial;
    }
    std::map<std::string, ondrel::Upgrade*> upgrade_panels() const
    {
        return panels_of<ondrel::Upgrade>(window->upgrade_panels());
    }
    std::map<std::string, ondrel::Analysis*> analysis_panels() const
    {
        return panels_of<ondrel::Analysis>(window->analysis_panels());
    }

    // The technician's run: scan, "Check Files", "Upgrade All", then "Analyze All".
    void check_files() { click("pushButtonCheckFiles"); }
    void upgrade_all() { click("pushButtonUpgradeAll"); }
    void analyze_all()
    {
        show_tab(window->analysis_tab_index());
        click("pushButtonAnalysisAll");
    }

    // What the device tree shows beside the drive's serial number, and the status bar's sum.
    std::string tree_status(const std::string& serial) const
    {
        const auto found = widget<QTreeWidget>("treeDevices")
                               .findItems(QString::fromStdString(serial), Qt::MatchExactly | Qt::MatchRecursive, 0);
        return found.isEmpty() ? "(not in the tree)" : found.front()->text(1).toStdString();
    }
    std::string progress_summary() const { return widget<QLabel>("labelProgressSummary").text().toStdString(); }

    // The newest message box of a panel as "HEADER\nbody", or empty.
    static std::string final_message(const ondrel::Upgrade& panel)
    {
        // Boxes go in at the top of their layout: the newest has the lowest index.
        auto position = [](QTextBrowser* box) { return box->parentWidget()->layout()->indexOf(box); };
        QTextBrowser* newest = nullptr;
        for (QTextBrowser* box : {panel.info_box(), panel.warning_box(), panel.error_box()}) {
            if (box && (!newest || position(box) < position(newest)))
                newest = box;
        }
        return newest ? newest->toPlainText().toStdString() : std::string();
    }

    // Files ----------------------------------------------------------------------------------

    std::filesystem::path log_file(const std::string& name) const
    {
        return root / ondrel::log_folder({}, clock->now()) / name;
    }

    // The plain lines of a sealed log, as `ondrel-cli open` prints them.
    std::vector<std::string> log_lines(const std::string& name) const
    {
        const CliRun run = run_cli({"open", "--key-file", key_file().string(), log_file(name).string()});
        if (run.status != 0)
            throw std::runtime_error("ondrel-cli open " + name + ": " + run.err);
        std::vector<std::string> lines;
        std::string::size_type start = 0;
        for (std::string::size_type end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1) {
            lines.push_back(run.out.substr(start, end - start));
        }
        return lines;
    }
    static bool has_line(const std::vector<std::string>& lines, const std::string& line)
    {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    static bool has_line_starting(const std::vector<std::string>& lines, const std::string& start)
    {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    }

    // An archive as `ondrel-cli open` prints it.
    Json open_archive(const std::filesystem::path& file) const
    {
        const CliRun run = run_cli({"open", "--key-file", key_file().string(), (root / file).string()});
        if (run.status != 0)
            throw std::runtime_error("ondrel-cli open " + file.string() + ": " + run.err);
        return Json::parse(run.out);
    }

    std::filesystem::path key_file() const { return root / "keys" / "keys.json"; }

    static constexpr int SETTLE_LIMIT_MS = 120000;

    std::vector<BayDrive> drives;
    std::unique_ptr<ondrel::MainWindow> window;
    // The drives each question before "Upgrade All" listed (always answered yes).
    std::vector<std::vector<ondrel::PanelOffer>> upgrade_questions;
    QTemporaryDir work_directory;
    std::filesystem::path root;
    QString original_directory;

private:
    static std::chrono::system_clock::time_point fixed_morning()
    {
        std::tm morning{};
        morning.tm_year = 2026 - 1900;
        morning.tm_mon = 11;
        morning.tm_mday = 16;
        morning.tm_hour = 8;
        morning.tm_isdst = -1;
        return std::chrono::system_clock::from_time_t(std::mktime(&morning));
    }

    void write_key_file() const
    {
        const ondrel::Keys keys = ondrel::emulator::demo_keys();
        auto hex = [](const ondrel::AesKey256& key) { return ondrel::to_hex(ondrel::Bytes(key.begin(), key.end())); };
        const std::string text = Json{{"fwb_key", hex(*keys.fwb_key)}, {"vda_key", hex(*keys.vda_key)}}.dump();
        ondrel::replace_file(key_file(), ondrel::Bytes(text.begin(), text.end()));
        std::filesystem::permissions(key_file(),
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }

    void add_nvme_drive(ondrel::emulator::VtProject project, ondrel::emulator::VtMode mode, const std::string& serial,
                        PackageKind kind, const std::string& firmware)
    {
        BayDrive drive;
        drive.nvme = add_vt(project, mode, serial);
        enlist(std::move(drive), serial, kind, firmware);
    }

    void add_sata_drive(ondrel::emulator::SxProject project, ondrel::emulator::SxMode mode, const std::string& serial,
                        PackageKind kind, const std::string& firmware)
    {
        BayDrive drive;
        drive.sata = add_sx(project, mode, serial);
        enlist(std::move(drive), serial, kind, firmware);
    }

    // Files a drive just put into the bay with the package it is to get.
    void enlist(BayDrive drive, const std::string& serial, PackageKind kind, const std::string& firmware)
    {
        drive.serial = serial;
        drive.kind = kind;
        drive.new_firmware = firmware;
        drives.push_back(std::move(drive));
    }

    // Writes the drive's package description and images and seals it with `ondrel-cli package seal`.
    void seal_package(BayDrive& drive)
    {
        const DriveTruth now = truth_of(drive);
        const std::string line = drive.serial.substr(0, 2);
        const bool different = drive.kind == PackageKind::compatible_different || drive.kind == PackageKind::loader;
        drive.new_configuration = different ? line + "CFG2" : now.configuration;
        drive.new_product_version = now.product_version + ".1";
        const std::filesystem::path images = root / "descriptions";
        // A SATA image goes to its drive in pieces of 64 KiB: three of them here.
        const std::size_t image_size = (drive.sata ? 192 : 64) * 1024;
        ondrel::replace_file(
            images / (drive.serial + ".bin"),
            ondrel::emulator::make_firmware_image({drive.new_firmware, drive.new_configuration}, image_size));
        Json bins = {{"fw config", drive.new_configuration},
                     {"fw ver", drive.new_firmware},
                     {"product version", drive.new_product_version},
                     {"user bin", drive.serial + ".bin"},
                     {"user type", line}};
        Json item;
        if (drive.kind == PackageKind::loader) {
            ondrel::replace_file(images / (drive.serial + "-loader.bin"),
                                 ondrel::emulator::make_firmware_image(
                                     {"LDR" + drive.new_firmware, drive.new_configuration}, 16 * 1024));
            bins["loader bin"] = drive.serial + "-loader.bin";
            bins["loader type"] = line == "P4" ? "P4_Loader" : "S5/S6_Loader";
            item = {{"disk sn prefix", drive.serial}, {"is compatible", true}};
        } else {
            item = {{"disk config", now.configuration},
                    {"disk fw ver", now.firmware_version + "," + now.product_version},
                    {"is compatible",
                     drive.kind == PackageKind::compatible_same || drive.kind == PackageKind::compatible_different}};
            if (drive.kind == PackageKind::incompatible_keep_bbt)
                item["keep bbt"] = true;
            if (drive.kind == PackageKind::incompatible_clear_bbt)
                item["keep bbt"] = false;
        }
        const Json description = {
            {"version", "1.0.0"},
            {"package type", "upgrade"},
            {"files", Json::array({Json{{"product bins", bins}, {"disk info", Json::array({item})}}})}};
        const std::string text = description.dump(2);
        const std::filesystem::path description_file = images / (drive.serial + ".json");
        ondrel::replace_file(description_file, ondrel::Bytes(text.begin(), text.end()));
        std::filesystem::create_directories(root / "fwb");
        const CliRun run = run_cli({"package", "seal", "--key-file", key_file().string(), description_file.string(),
                                    (root / "fwb" / (drive.serial + ".fwb")).string()});
        ASSERT_EQ(run.status, 0) << run.err;
    }
};
