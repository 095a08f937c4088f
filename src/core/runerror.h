#pragma once

#include <stdexcept>
#include <string>

// An error that ends the handler it arises in and reaches the error box.
// Its message is shown to the observer as it stands (the box adds the full
// stop), so it must be one of the program's fixed texts.
class RunError : public std::runtime_error
{
public:
    explicit RunError(const std::string &message) : std::runtime_error(message) {}
};

// A number beyond the range it has to fit in.
inline RunError floatingPointOverflow()
{
    return RunError("Floating point overflow");
}
