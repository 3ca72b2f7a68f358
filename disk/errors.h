#pragma once
// The tool's error types. Every layer above the driver catches them by type.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>

namespace ondrel {

// The raw value an error was raised with: a number or, where a caller passes one, a text.
class ErrorCode {
public:
    ErrorCode(long long number) : value_(number) {}                    // NOLINT(google-explicit-constructor)
    ErrorCode(int number) : value_(static_cast<long long>(number)) {}  // NOLINT
    ErrorCode(std::string text) : value_(std::move(text)) {}           // NOLINT
    ErrorCode(const char* text) : value_(std::string(text)) {}         // NOLINT

    bool is_number() const { return std::holds_alternative<long long>(value_); }
    long long number() const { return is_number() ? std::get<long long>(value_) : 0; }
    std::string text() const;

    bool operator==(const ErrorCode& other) const { return value_ == other.value_; }

private:
    std::variant<long long, std::string> value_;
};

// Base of the five error types.
class DiskError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Base of the four error types that carry the code they were raised with.
class CodedError : public DiskError {
public:
    CodedError(const std::string& message, ErrorCode code, std::string detail = {})
        : DiskError(message), code_(std::move(code)), detail_(std::move(detail))
    {}
    const ErrorCode& code() const { return code_; }
    // What the drive itself answered (as in "status 0x4001"), for logs and traces; empty when
    // nothing more is known. The message shown to users never carries it.
    const std::string& detail() const { return detail_; }

private:
    ErrorCode code_;
    std::string detail_;
};

class report_device_error : public CodedError {
public:
    explicit report_device_error(ErrorCode code, std::string detail = {})
        : CodedError("Device report error(code: " + code.text() + ")", code, std::move(detail))
    {}
};

class report_driver_error : public CodedError {
public:
    explicit report_driver_error(ErrorCode code, std::string detail = {})
        : CodedError("Drive report error(code: " + code.text() + ")", code, std::move(detail))
    {}
};

class report_encrypter_error : public CodedError {
public:
    explicit report_encrypter_error(ErrorCode code)
        : CodedError("Encrypter report error(code: " + code.text() + ")", code)
    {}
};

class report_io_error : public CodedError {
public:
    explicit report_io_error(ErrorCode code) : CodedError("IO report error(code: " + code.text() + ")", code) {}
};

class report_tool_error : public DiskError {
public:
    explicit report_tool_error(const std::string& argument) : DiskError("Tool report error(" + argument + ")") {}
};

// The message of an error as logs and failure traces show it: with the drive's own answer
// inside the parentheses when there is one, as in "Drive report error(code: 1, status 0x4001)".
std::string log_text(const std::exception& error);

// An operation the drive or its project does not offer. Not one of the five types above:
// callers treat it like any other failure.
class not_supported_error : public std::runtime_error {
public:
    explicit not_supported_error(const std::string& text = "Not Support") : std::runtime_error(text) {}
};

}  // namespace ondrel
