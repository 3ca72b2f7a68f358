#include "upgrade/upgrade_records.h"

#include "utils/bounded_file.h"
#include "utils/file_io.h"
#include "utils/safe_file_name.h"

#include <stdexcept>
#include <system_error>

namespace ondrel {

namespace {

namespace fs = std::filesystem;

// Records are a few short lines; anything larger is not one of ours.
constexpr std::size_t MAX_RECORD_BYTES = 64 * 1024;

std::string read_record(const fs::path& path)
{
    const Bytes bytes = read_bounded_file(path, MAX_RECORD_BYTES);
    return std::string(bytes.begin(), bytes.end());
}

void write_record(const fs::path& path, const std::string& text)
{
    replace_file(path, Bytes(text.begin(), text.end()));
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

std::string strip_line_breaks(const std::string& text)
{
    const std::size_t first = text.find_first_not_of("\r\n");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of("\r\n") - first + 1);
}

// Whether anything is at `path`, a link that leads nowhere included: only a path with nothing
// there means "no record". Whatever else is there is read as a record, and a FIFO, a folder or a
// device is refused by the reading, which names the file.
bool is_present(const fs::path& path)
{
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    return status.type() != fs::file_type::not_found;
}

}  // namespace

UpgradeRecords::UpgradeRecords(std::string serial_number, fs::path base)
    : serial_number_(std::move(serial_number)), folder_(std::move(base) / "temp")
{}

fs::path UpgradeRecords::pending_path() const
{
    return folder_ / safe_file_name("check_" + serial_number_);
}

fs::path UpgradeRecords::loader_identity_path() const
{
    return folder_ / safe_file_name(serial_number_);
}

bool UpgradeRecords::has_pending() const
{
    return is_present(pending_path());
}

std::vector<std::string> UpgradeRecords::read_pending() const
{
    // Lines as a text splits into them: a final line feed ends the last line, it adds none.
    std::string text = read_record(pending_path());
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    if (text.empty()) {
        return {};
    }
    std::vector<std::string> lines = split(text, '\n');
    for (std::string& line : lines) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
    }
    return lines;
}

void UpgradeRecords::write_pending(const std::string& config, const std::string& fw_ver, const std::string& pv) const
{
    write_record(pending_path(), config + "\n" + fw_ver + "\n" + pv);
}

std::optional<fs::path> UpgradeRecords::delete_pending() const
{
    const fs::path path = pending_path();
    std::error_code status_error;
    if (!fs::is_regular_file(path, status_error)) {
        return std::nullopt;
    }
    std::error_code error;
    fs::path full = fs::canonical(path, error);
    if (error) {
        full = fs::absolute(path);
    }
    fs::remove(path);
    return full;
}

bool UpgradeRecords::has_loader_identity() const
{
    return is_present(loader_identity_path());
}

std::vector<std::string> UpgradeRecords::read_loader_identity() const
{
    std::vector<std::string> parts = split(strip_line_breaks(read_record(loader_identity_path())), '_');
    if (parts.size() != 3) {
        throw std::runtime_error("the record temp/" + serial_number_ + " holds " + std::to_string(parts.size()) +
                                 " texts separated by \"_\" instead of 3");
    }
    return parts;
}

void UpgradeRecords::write_loader_identity(const std::string& config, const std::string& fw_ver,
                                           const std::string& pv) const
{
    write_record(loader_identity_path(), config + "_" + fw_ver + "_" + pv);
}

void UpgradeRecords::delete_loader_identity() const
{
    std::error_code error;
    fs::remove(loader_identity_path(), error);
}

}  // namespace ondrel
