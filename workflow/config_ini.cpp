#include "workflow/config_ini.h"

#include "utils/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace ondrel {
namespace {

ConfigIni failed(int error)
{
    return {false, {}, QString::fromLocal8Bit(std::strerror(error))};
}

}  // namespace

ConfigIni read_config_ini(const QString& path)
{
    const UniqueFd file(::open(path.toLocal8Bit().constData(), O_RDWR | O_CLOEXEC));
    if (file.get() < 0)
        return failed(errno);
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
    }
    return {true, QString::fromStdString(content).trimmed(), {}};
}

bool offers_system_disk(const ConfigIni& config)
{
    return config.read && config.content == QLatin1String("1");
}

}  // namespace ondrel
