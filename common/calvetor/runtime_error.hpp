// Run-time errors, numbered as the platform numbers them. Procedures trap
// them for their whole body: the library turns them into result texts and
// error-log entries, the capture program into its error reports. Header only:
// both deliverables include it, neither links the other.
#pragma once

#include <stdexcept>
#include <string>

namespace calvetor {

class RuntimeError : public std::runtime_error {
  public:
    RuntimeError(long number, const std::string& description)
        : std::runtime_error(description), number_(number) {}
    long number() const { return number_; }

  private:
    long number_;
};

namespace errors {
inline constexpr long kInvalidProcedureCall = 5;
inline constexpr long kOverflow = 6;
inline constexpr long kSubscriptOutOfRange = 9;
inline constexpr long kTypeMismatch = 13;
inline constexpr long kObjectNotSet = 91;
inline constexpr long kWrongNumberOfArguments = 450;
inline constexpr long kMultipleStepOperation = static_cast<long>(0x80040E21u) - 0x100000000L;
} // namespace errors

[[noreturn]] inline void raiseSubscriptOutOfRange() {
    throw RuntimeError(errors::kSubscriptOutOfRange, "Subscript out of range");
}
[[noreturn]] inline void raiseInvalidProcedureCall() {
    throw RuntimeError(errors::kInvalidProcedureCall, "Invalid procedure call or argument");
}
[[noreturn]] inline void raiseWrongNumberOfArguments() {
    throw RuntimeError(errors::kWrongNumberOfArguments,
                       "Wrong number of arguments or invalid property assignment");
}
[[noreturn]] inline void raiseOverflow() {
    throw RuntimeError(errors::kOverflow, "Overflow");
}

// A record member that holds no object is an error, not a null dereference.
template <typename Pointer> auto& required(const Pointer& object) {
    if (object == nullptr)
        throw RuntimeError(errors::kObjectNotSet, "Object variable or With block variable not set");
    return *object;
}

// Checked element access: an index outside the array is a subscript error,
// never undefined behaviour.
template <typename Container> decltype(auto) at(Container& items, long index) {
    if (index < 0 || static_cast<unsigned long>(index) >= items.size()) raiseSubscriptOutOfRange();
    return items[static_cast<std::size_t>(index)];
}

} // namespace calvetor
