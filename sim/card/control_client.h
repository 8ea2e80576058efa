#pragma once
// Client of the control socket of varnok64-cardsim: one command line in, the
// reply lines out (the last is "ok" or begins with "error").
//
// Commands: insert | remove | sw XXXX [INS [P1]] | keypad PIN [NEWPIN] |
// keypad cancel | keypad clear | log | log clear | reset | status | quit

#include <optional>
#include <string>

namespace varnok64::sim {

// nullopt when the socket cannot be reached.
std::optional<std::string> SendControlCommand(const std::string& socketPath, const std::string& command);

}  // namespace varnok64::sim
