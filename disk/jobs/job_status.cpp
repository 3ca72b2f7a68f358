#include "disk/jobs/job_status.h"

#include "disk/errors.h"

#include <cxxabi.h>
#include <fstream>
#include <memory>
#include <typeinfo>

namespace ondrel {

namespace {
std::string kind_of(const std::exception& error)
{
    const char* mangled = typeid(error).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    std::string kind = status == 0 && demangled ? demangled.get() : mangled;
    const auto scope = kind.rfind("::");
    return scope == std::string::npos ? kind : kind.substr(scope + 2);
}
}  // namespace

std::string describe_error(const std::exception& error)
{
    return kind_of(error) + ": " + log_text(error);
}

std::string failure_trace(const std::string& job, const std::string& drive, const std::exception& error)
{
    return "Traceback (job \"" + job + "\" on " + drive + "):\n  " + describe_error(error) + "\n";
}

void append_error_trace(const std::string& trace)
{
    std::ofstream file("error.txt", std::ios::app);
    file << trace;
}

std::string fill_placeholder(const std::string& message, const std::string& text)
{
    const auto at = message.find("{}");
    return at == std::string::npos ? message : message.substr(0, at) + text + message.substr(at + 2);
}

}  // namespace ondrel
