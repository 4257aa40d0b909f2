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
