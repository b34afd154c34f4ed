// The show's output: lines stamped with the time since the show started, a
// short header per step, and the failure that ends the show.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>

namespace roadshow {

// A step that could not be shown; its text says what did not happen.
class StepFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Main thread only. Makes stdout line-buffered, so the show's lines and the
// bridge's diagnostic lines come out in the order they were written, and
// starts the clock of the time stamps.
void StartLog();
// Prints a blank line and "== title ==".
void Step(const std::string& title);
// Prints "[+   12.345 ms] text".
void Line(const std::string& text);
// "+12.345 ms": a moment of the steady clock relative to the show's start.
std::string SinceStart(std::chrono::steady_clock::time_point moment);
// Throws StepFailed(failure) unless ok.
void Require(bool ok, const std::string& failure);

// "68 65 6C 6C 6F" for "hello".
std::string HexBytes(const std::string& bytes);
// The bytes between double quotes, non-printable ones as \xNN.
std::string Quoted(const std::string& bytes);

}  // namespace roadshow
