// The one kind of failure the tool reports: a single line that names the
// file or field at fault and what is wrong with it.
#pragma once

#include <stdexcept>
#include <string>

namespace viewport_uv {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& line) : std::runtime_error(line) {}
};

}  // namespace viewport_uv
