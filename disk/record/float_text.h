#pragma once
// Floating-point numbers in record text: the shortest decimal form that reads back to the same
// value, always with a "." or an exponent. Positional notation is used while the decimal
// exponent lies in [-4, 16); "inf", "-inf" and "nan" stand for the special values.

#include <string>

namespace ondrel {

void append_float(std::string& out, double value);

}  // namespace ondrel
