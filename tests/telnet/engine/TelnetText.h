#pragma once
// Telnet byte strings written the way the protocol documents write them: Tn("IAC DO TTYPE"),
// Tn("IAC SB TTYPE SEND IAC SE"), Tn("'login: ' IAC WILL ECHO"). Words are command, option and
// qualifier names, decimal byte values, or text in single quotes (which may not hold a blank).
//
// The names are this file's own, written from the RFCs, and deliberately not the engine's
// constants: a wrong constant in the engine must make the tests fail, not agree with them.

#include <cstdint>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

inline std::string Tn(const std::string& Words) {
  static const std::map<std::string, int> kNames = {
      // Commands (RFC 854, and EOR from RFC 885).
      {"EOR", 239},
      {"SE", 240},
      {"NOP", 241},
      {"DM", 242},
      {"BRK", 243},
      {"IP", 244},
      {"AO", 245},
      {"AYT", 246},
      {"EC", 247},
      {"EL", 248},
      {"GA", 249},
      {"SB", 250},
      {"WILL", 251},
      {"WONT", 252},
      {"DO", 253},
      {"DONT", 254},
      {"IAC", 255},
      // Options.
      {"BINARY", 0},
      {"ECHO", 1},
      {"SGA", 3},
      {"STATUS", 5},
      {"SNDLOC", 23},
      {"TTYPE", 24},
      {"END-OF-RECORD", 25},
      {"NAWS", 31},
      {"TSPEED", 32},
      {"NEW-ENVIRON", 39},
      // Sub-negotiation qualifiers.
      {"IS", 0},
      {"SEND", 1},
  };
  std::string bytes;
  std::istringstream words(Words);
  std::string word;
  while (words >> word) {
    if (word.size() >= 2 && word.front() == '\'' && word.back() == '\'') {
      bytes += word.substr(1, word.size() - 2);
    } else if (const auto name = kNames.find(word); name != kNames.end()) {
      bytes += static_cast<char>(name->second);
    } else if (word.find_first_not_of("0123456789") == std::string::npos && std::stoi(word) < 256) {
      bytes += static_cast<char>(std::stoi(word));
    } else {
      throw std::invalid_argument("not a telnet word: " + word);
    }
  }
  return bytes;
}
