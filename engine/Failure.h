#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <variant>

//==============================================================================
/** Why something could not be done, as every layer reports it: a kind that
    code decides on, and one sentence in the user's words that only the edge
    (a log line, standard error) shows. Rewording a message never changes what
    a caller does, since callers look at the kind alone.
*/
struct Failure
{
    enum class Kind
    {
        /** The settings, the command line or an input file cannot be used. */
        badInput,

        /** A buffer, a transform plan or a thread could not be had. */
        notEnoughMemory,

        /** Reading or writing a file or a stream failed. */
        io,

        /** The audio device refused or failed. */
        device,

        /** The user (or a newer request) stopped the work. */
        cancelled
    };

    Kind kind = Kind::badInput;
    juce::String message;

    static Failure badInput (juce::String text) { return { Kind::badInput, std::move (text) }; }
    static Failure notEnoughMemory (juce::String text) { return { Kind::notEnoughMemory, std::move (text) }; }
    static Failure io (juce::String text) { return { Kind::io, std::move (text) }; }
    static Failure device (juce::String text) { return { Kind::device, std::move (text) }; }
    static Failure cancelled (juce::String text) { return { Kind::cancelled, std::move (text) }; }
};

//==============================================================================
/** A value, or the Failure that kept it from being made. */
template <typename Value>
class Outcome
{
public:
    Outcome (Value v) : state (std::in_place_index<0>, std::move (v)) {}
    Outcome (Failure f) : state (std::in_place_index<1>, std::move (f)) {}

    bool ok() const noexcept { return state.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    /** Only when ok(). */
    Value& value() { return std::get<0> (state); }
    const Value& value() const { return std::get<0> (state); }
    Value* operator->() { return &value(); }
    const Value* operator->() const { return &value(); }
    Value& operator*() { return value(); }
    const Value& operator*() const { return value(); }

    /** Only when ! ok(). */
    const Failure& failure() const { return std::get<1> (state); }

private:
    std::variant<Value, Failure> state;
};
