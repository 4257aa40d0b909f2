#pragma once
// What is wrong with a batch run's files, found before anything connects: the faults of a test
// script, and the variables it uses that a host's run would leave without a value. Batch mode
// refuses such a run; --check (RunCheck) lists every fault and ends, having connected to nothing
// and made no application object, so that an editor or a CI lint step can run it anywhere.

#include <map>
#include <string>
#include <vector>

#include "HostList.h"
#include "Options.h"
#include "ScriptRun.h"
#include "TestScript.h"

// What keeps a test script from being played at all, each fault said through Say: its problems
// as FILE:LINE: lines, or that it has no step. In Form kFirst, a batch run's, a file that cannot
// be read is said as for a plain command file; kEvery is --check's, every line FILE:LINE: or
// FILE:. The code they call for: 66 for a file that cannot be read, 65 for a fault, else 0.
int ScriptFaults(const TTestScript& Script, const THostList::TComplain& Say,
                 THostList::TFaults Form);

// The same for a plain command file, read into Pieces: one that cannot be read (66), or has no
// line to send (65: every reachable host would pass, having been sent nothing).
int PlainFileFaults(const std::string& Path, TScriptRun::TPieces& Pieces,
                    const THostList::TComplain& Say, THostList::TFaults Form);

// Each use of a variable that some host's run leaves undefined, as "FILE:LINE: message" naming
// the host and where it was listed. A host's variables are the words of its hosts-file line and
// Variables (--var); with no host, Variables alone.
std::vector<std::string> UndefinedForHosts(const TTestScript& Script,
                                           const std::vector<THostEntry>& Hosts,
                                           const std::map<std::string, std::string>& Variables);

// --check: each fault of the command file and the hosts on a line of standard error, as
// "FILE:LINE: message" or "FILE: message" and nothing else; the exit code: 66 when a file cannot
// be read, else 65 when there is a fault, else 0.
int RunCheck(const TOptions& Options);
