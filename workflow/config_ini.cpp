#include "workflow/config_ini.h"

#include "utils/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace ondrel {
namespace {

// The file holds one short word; anything larger is not ours.
constexpr std::size_t MAX_CONFIG_INI_BYTES = 4096;

ConfigIni failed(const QString& why)
{
    return {false, {}, why};
}

ConfigIni failed(int error)
{
    return failed(QString::fromLocal8Bit(std::strerror(error)));
}

// Only a regular file of at most MAX_CONFIG_INI_BYTES; `info` of the file's own descriptor.
QString unfit(const struct stat& info)
{
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("not a regular file");
    if (info.st_size < 0 || static_cast<std::size_t>(info.st_size) > MAX_CONFIG_INI_BYTES)
        return QStringLiteral("larger than the %1 bytes it may have").arg(MAX_CONFIG_INI_BYTES);
    return {};
}

}  // namespace

ConfigIni read_config_ini(const QString& path)
{
    const QByteArray name = path.toLocal8Bit();
    // Looked at before it is opened, so that a FIFO or a device is never opened; opened without
    // waiting and looked at again, in case it was replaced meanwhile.
    struct stat info {};
    if (::stat(name.constData(), &info) != 0)
        return failed(errno);
    if (const QString why = unfit(info); !why.isEmpty())
        return failed(why);
    const UniqueFd file(::open(name.constData(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0)
        return failed(errno);
    if (::fstat(file.get(), &info) != 0)
        return failed(errno);
    if (const QString why = unfit(info); !why.isEmpty())
        return failed(why);
    std::string content;
    char chunk[512];
    for (;;) {
        const ssize_t count = ::read(file.get(), chunk, sizeof chunk);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return failed(errno);
        if (count == 0)
            break;
        content.append(chunk, static_cast<std::size_t>(count));
        if (content.size() > MAX_CONFIG_INI_BYTES)
            return failed(QStringLiteral("larger than the %1 bytes it may have").arg(MAX_CONFIG_INI_BYTES));
    }
    return {true, QString::fromStdString(content).trimmed(), {}};
}

bool offers_system_disk(const ConfigIni& config)
{
    return config.read && config.content == QLatin1String("1");
}

}  // namespace ondrel
