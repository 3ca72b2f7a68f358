/*
 * Answers discovery's questions about the machine by asking ondrel-helper, one blocking bus call
 * per question, and unpacks the reply's positional values into standard types. Nothing is cached,
 * so two answers may show different moments. Replies that can lack an answer begin with a flag,
 * and false becomes an empty optional. Errors from the bus pass through as HelperError, except
 * where a refusal has a meaning of its own.
 */
#include "helper/client/helper_system_view.h"

#include <QStringList>

#include <cerrno>

namespace ondrel::helper {

namespace {
// A missing value or one of another type converts to an empty list, so a short reply gives no
// texts rather than an error.
std::vector<std::string> texts_of(const QVariant& value)
{
    std::vector<std::string> texts;
    for (const QString& text : value.toStringList()) {
        texts.push_back(text.toStdString());
    }
    return texts;
}

// Expects a flag followed by two numbers; the numbers are read only when the flag is true.
std::optional<DeviceNumber> number_of(const QVariantList& reply)
{
    if (!reply.value(0).toBool()) {
        return std::nullopt;
    }
    return DeviceNumber{reply.value(1).toUInt(), reply.value(2).toUInt()};
}
}  // namespace

QVariantList HelperSystemView::call(const char* method, const QVariantList& arguments) const
{
    return bus_->call(method, arguments, HelperBus::plain_limit());
}

std::string HelperSystemView::lspci()
{
    return call("Lspci", {}).value(0).toString().toStdString();
}

std::vector<MountEntry> HelperSystemView::mounts()
{
    const QVariantList reply = call("Mounts", {});
    const auto devices = texts_of(reply.value(0));
    const auto points = texts_of(reply.value(1));
    const auto types = texts_of(reply.value(2));
    std::vector<MountEntry> mounts;
    // The reply holds three parallel lists, matched by index; stopping at the shortest keeps the
    // reads in range, so lengths 3, 3 and 2 give two mounts.
    for (std::size_t i = 0; i < devices.size() && i < points.size() && i < types.size(); ++i) {
        mounts.push_back({devices[i], points[i], types[i]});
    }
    return mounts;
}

bool HelperSystemView::exists(const std::string& path)
{
    return call("Exists", {QString::fromStdString(path)}).value(0).toBool();
}

std::optional<std::vector<std::string>> HelperSystemView::list_dir(const std::string& path)
{
    const QVariantList reply = call("ListDir", {QString::fromStdString(path)});
    // Keeps a directory that could not be listed apart from an empty one, which gives an empty
    // vector.
    if (!reply.value(0).toBool()) {
        return std::nullopt;
    }
    return texts_of(reply.value(1));
}

std::string HelperSystemView::resolve(const std::string& path)
{
    return call("Resolve", {QString::fromStdString(path)}).value(0).toString().toStdString();
}

// A path the helper will not examine is one whose device is not known: discovery then removes
// nothing rather than guess.
std::optional<DeviceNumber> HelperSystemView::file_system_device(const std::string& path)
{
    try {
        return number_of(call("FileSystemDevice", {QString::fromStdString(path)}));
    } catch (const HelperError& error) {
        // The bus client raises EINVAL for a refused argument; other errors, such as EACCES or
        // EIO, go on to the caller, so a helper that does not answer is not taken for an unknown
        // device.
        if (error.code().value() == EINVAL) {
            return std::nullopt;
        }
        throw;
    }
}

std::optional<DeviceNumber> HelperSystemView::block_node_device(const std::string& path)
{
    try {
        return number_of(call("BlockNodeDevice", {QString::fromStdString(path)}));
    } catch (const HelperError& error) {
        if (error.code().value() == EINVAL) {
            return std::nullopt;
        }
        throw;
    }
}

std::optional<std::vector<std::string>> HelperSystemView::swap_areas()
{
    const QVariantList reply = call("SwapAreas", {});
    // No value means the areas are not known, whereas an empty vector means the helper reported
    // none.
    if (!reply.value(0).toBool()) {
        return std::nullopt;
    }
    return texts_of(reply.value(1));
}

bool HelperSystemView::write_file(const std::string& path, const std::string& text)
{
    try {
        return call("WriteFile", {QString::fromStdString(path), QString::fromStdString(text)}).value(0).toBool();
    } catch (const HelperError& error) {
        if (error.code().value() == EINVAL) {
            return false;
        }
        throw;
    }
}

}  // namespace ondrel::helper
