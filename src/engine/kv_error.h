#pragma once

#include <stdexcept>
#include <string>

namespace kelvane {

/// An error raised inside a walk; the window shows it as "Error: " + TypeName() + ". " + what().
class TKvError : public std::runtime_error {
public:
    TKvError(std::string typeName, const std::string& text)
        : std::runtime_error(text)
        , m_typeName(std::move(typeName))
    {
    }
    const std::string& TypeName() const { return m_typeName; }

private:
    std::string m_typeName;
};

} // namespace kelvane
