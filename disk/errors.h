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
    ErrorCode(long long number) : value_(number) {}  // NOLINT(google-explicit-constructor)
    ErrorCode(int number) : value_(static_cast<long long>(number)) {}  // NOLINT
    ErrorCode(std::string text) : value_(std::move(text)) {}  // NOLINT
    ErrorCode(const char* text) : value_(std::string(text)) {}  // NOLINT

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
    CodedError(const std::string& message, ErrorCode code) : DiskError(message), code_(std::move(code)) {}
    const ErrorCode& code() const { return code_; }

private:
    ErrorCode code_;
};

class report_device_error : public CodedError {
public:
    explicit report_device_error(ErrorCode code)
        : CodedError("Device report error(code: " + code.text() + ")", code) {}
};

class report_driver_error : public CodedError {
public:
    explicit report_driver_error(ErrorCode code)
        : CodedError("Drive report error(code: " + code.text() + ")", code) {}
};

class report_encrypter_error : public CodedError {
public:
    explicit report_encrypter_error(ErrorCode code)
        : CodedError("Encrypter report error(code: " + code.text() + ")", code) {}
};

class report_io_error : public CodedError {
public:
    explicit report_io_error(ErrorCode code)
        : CodedError("IO report error(code: " + code.text() + ")", code) {}
};

class report_tool_error : public DiskError {
public:
    explicit report_tool_error(const std::string& argument)
        : DiskError("Tool report error(" + argument + ")") {}
};

// An operation the drive or its project does not offer. Not one of the five types above:
// callers treat it like any other failure.
class not_supported_error : public std::runtime_error {
public:
    explicit not_supported_error(const std::string& text = "Not Support") : std::runtime_error(text) {}
};

}  // namespace ondrel
