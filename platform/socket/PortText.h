#pragma once
// The rule for the text of a port, applied before anything is looked up: a service name, or a
// number from 1 to 65535 written in decimal digits and nothing else. A text that starts with a
// digit is meant as a number, so "23691junk", "89226" and "0" are typos, refused rather than cut
// short or wrapped around to some other port. Whether a service name exists is for the service
// database to say.

#include <cstdint>
#include <string>

enum class TPortTextKind {
  kNumber,       // 1..65535: the port is known without a lookup
  kServiceName,  // for the service database
  kInvalid,      // refused without a lookup: empty, a mistyped number, or holding a control byte
};

struct TPortText {
  TPortTextKind kind = TPortTextKind::kInvalid;
  std::uint16_t number = 0;  // for kNumber, and for a name LookUpPortText found
};

// Spaces around the whole text are allowed, as the socket's properties drop them.
TPortText ClassifyPortText(const std::string& Text);

// The rule, and for a service name the system's service database as the socket will ask it at
// connect: a name the database does not know is kInvalid, and a known one comes with its number.
// The database is a local file (/etc/services), read at once: for start-up, before any event loop
// runs, so that a run never starts with a port it could not connect to.
TPortText LookUpPortText(const std::string& Text);
