#pragma once
// The error class of the toolkit: every failure the program reports to the operator is an
// Exception (or derives from one) carrying its message as a byte string.

#include <exception>
#include <string>
#include <utility>

class Exception : public std::exception {
 public:
  explicit Exception(std::string Message) : message_(std::move(Message)) {}
  const std::string& Message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// The text an error is shown with, in the window's error display and on batch mode's error line
// alike: the message, with "." appended when its last character sorts after "." (as an unsigned
// byte).
std::string ErrorDisplayText(const std::string& Message);
