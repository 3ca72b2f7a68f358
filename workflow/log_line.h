#pragma once

#include <QString>

#include <functional>

namespace ondrel {

// Writes one line to the main log.
using LogLine = std::function<void(const QString& line)>;

}  // namespace ondrel
