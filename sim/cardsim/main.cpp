// varnok64-cardsim: the virtual financial card, inserted into a reader of the
// vsmartcard-vpcd driver of pcscd.
//
// The card connects to the driver's port (127.0.0.1 by default); inserting
// the card is connecting, removing it is closing the connection. Every
// message is a 2-byte big-endian length and that many bytes; a 1-byte message
// from the driver is a control code (0 power off, 1 power on, 2 reset: no
// answer; 4: the ATR), a longer one is a command APDU that gets its answer.
//
// A Unix socket (--control) takes one command line per connection; see
// card/control_client.h.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "card/control_client.h"
#include "card/profile.h"
#include "card/virtual_card.h"

using namespace varnok64;
using namespace varnok64::sim;

namespace {

// Set by SIGTERM, SIGINT and the quit control command; Run's loop checks it on each pass.
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

// Command-line settings; port 0 means unset, and main rejects it.
struct Options {
  std::string profile, state, control, pidFile, host = "127.0.0.1";
  int port = 0;
  bool keypad = false, removed = false;
};

void Usage() {
  std::cerr << "usage: varnok64-cardsim --profile FILE --port PORT [--host ADDR] [--state FILE]\n"
               "                        [--keypad] [--control SOCKET] [--pid-file FILE] [--removed]\n"
               "       varnok64-cardsim ctl SOCKET COMMAND...\n";
}

// Reads exactly size bytes, retrying after EINTR; a closed peer or an error gives false.
// TCP_QUICKACK is set again before each recv because Linux does not keep it set.
bool ReadExact(int fd, std::uint8_t* data, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof(one));
    const auto n = ::recv(fd, data + got, size - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// Prefixes the 2-byte big-endian length; MSG_NOSIGNAL turns a closed peer into an error return
// instead of SIGPIPE.
bool SendFramed(int fd, const Bytes& body) {
  Bytes frame = {static_cast<std::uint8_t>(body.size() >> 8), static_cast<std::uint8_t>(body.size())};
  frame.insert(frame.end(), body.begin(), body.end());
  std::size_t sent = 0;
  while (sent < frame.size()) {
    const auto n = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Ties the card, the keypad reader, the driver connection and the control socket together in one
// poll loop.
class CardSim {
 public:
  // card_ is declared before keypad_, so it is constructed before keypad_ takes a reference to it.
  CardSim(Options options, CardProfile profile)
      : opt_(std::move(options)), card_(std::move(profile)), keypad_(card_), inserted_(!opt_.removed) {}

  int Run();

 private:
  // With --keypad the driver talks to the keypad reader, which forwards to the same card_.
  VirtualCard& Front() { return opt_.keypad ? static_cast<VirtualCard&>(keypad_) : card_; }
  bool LoadState();
  void SaveState();
  void TryConnect();
  void Disconnect(const char* why);
  bool ServeDriver();  // one message; false when the connection ended
  void ServeControl(int client);
  std::string Command(const std::string& line);

  Options opt_;
  FinancialCard card_;
  KeypadReader keypad_;
  bool inserted_;
  int driver_ = -1;
  int listener_ = -1;
};

bool CardSim::LoadState() {
  if (opt_.state.empty()) return true;
  std::ifstream in(opt_.state);
  // A missing state file keeps the profile values; a present but unparsable one stops start-up.
  if (!in) return true;  // no state yet: the profile's
  std::stringstream text;
  text << in.rdbuf();
  const auto state = ParseState(text.str());
  if (!state) {
    std::cerr << "varnok64-cardsim: " << opt_.state << ": not a card state file\n";
    return false;
  }
  card_.RestoreState(*state);
  return true;
}

void CardSim::SaveState() {
  // Nothing is written unless a command changed the state since the last save.
  if (!card_.TakeStateChanged() || opt_.state.empty()) return;
  // Written to a temporary file, synced, then renamed over the state file, so the file is replaced
  // whole.
  const std::string tmp = opt_.state + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::cerr << "varnok64-cardsim: cannot write " << tmp << ": " << std::strerror(errno) << "\n";
    return;
  }
  const std::string text = FormatState(card_.State());
  const bool ok =
      ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(tmp.c_str(), opt_.state.c_str()) != 0) {
    std::cerr << "varnok64-cardsim: cannot save the card state to " << opt_.state << "\n";
    ::unlink(tmp.c_str());
  }
}

void CardSim::TryConnect() {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(opt_.port));
  // Failures return quietly; Run retries every 100 ms while the card counts as inserted.
  if (::inet_pton(AF_INET, opt_.host.c_str(), &addr.sin_addr) != 1) return;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd);
    return;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  driver_ = fd;
  // A new connection is a fresh insertion, so the card's session state is cleared.
  card_.Reset();
  std::cerr << "varnok64-cardsim: card inserted (connected to " << opt_.host << ":" << opt_.port << ")\n";
}

void CardSim::Disconnect(const char* why) {
  if (driver_ < 0) return;
  ::close(driver_);
  driver_ = -1;
  // Removal also drops selection, PIN verification and any pending answer.
  card_.Reset();
  std::cerr << "varnok64-cardsim: " << why << "\n";
}

bool CardSim::ServeDriver() {
  std::uint8_t head[2];
  if (!ReadExact(driver_, head, 2)) return false;
  const std::size_t size = static_cast<std::size_t>(head[0] << 8 | head[1]);
  // A zero-length message is treated like a closed connection.
  if (size == 0) return false;
  Bytes body(size);
  if (!ReadExact(driver_, body.data(), size)) return false;
  // A 1-byte message is a control code: power codes reset the front card, and 4 asks for the ATR.
  if (size == 1) {
    switch (body[0]) {
      case 0:  // power off
      case 1:  // power on
      case 2:  // reset
        Front().Reset();
        return true;
      case 4:
        return SendFramed(driver_, Front().Atr());
      default:
        return true;  // unknown control codes get no answer, as power codes
    }
  }
  const Bytes answer = Front().Transmit(body);
  // The command may hold a PIN block, so its buffer is wiped once answered.
  SecureWipe(body.data(), body.size());
  // The state is saved before the answer goes out.
  SaveState();
  return SendFramed(driver_, answer);
}

// Splits the line on whitespace and matches the first word with an exact word count; for example
// "sw 6A82 B2" queues 6A82 for the next READ RECORD.
std::string CardSim::Command(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  if (w.empty()) return "error: empty command\n";
  const std::string& cmd = w[0];
  auto hexByte = [](const std::string& s) -> std::optional<std::uint8_t> {
    const auto b = ParseHex(s);
    if (!b || b->size() != 1) return std::nullopt;
    return (*b)[0];
  };
  if (cmd == "insert" && w.size() == 1) {
    inserted_ = true;
    if (driver_ < 0) TryConnect();
    return "ok\n";
  }
  if (cmd == "remove" && w.size() == 1) {
    inserted_ = false;
    Disconnect("card removed");
    return "ok\n";
  }
  if (cmd == "sw" && w.size() >= 2 && w.size() <= 4) {
    const auto sw = ParseHex(w[1]);
    if (!sw || sw->size() != 2) return "error: sw needs 4 hexadecimal digits\n";
    std::optional<std::uint8_t> ins, p1;
    // The assignment inside the test stores the byte, and a byte that does not parse rejects the
    // whole command.
    if (w.size() >= 3 && !(ins = hexByte(w[2]))) return "error: INS must be one hexadecimal byte\n";
    if (w.size() == 4 && !(p1 = hexByte(w[3]))) return "error: P1 must be one hexadecimal byte\n";
    card_.InjectStatus(static_cast<std::uint16_t>((*sw)[0] << 8 | (*sw)[1]), ins, p1);
    return "ok\n";
  }
  if (cmd == "keypad" && w.size() >= 2 && w.size() <= 3) {
    if (!opt_.keypad) return "error: this reader has no keypad (start with --keypad)\n";
    if (w[1] == "clear" && w.size() == 2) {
      keypad_.ClearEntry();
    } else if (w[1] == "cancel" && w.size() == 2) {
      // An entry with cancel set makes keypad commands answer 69F0.
      keypad_.SetEntry({true, "", ""});
    } else {
      auto digits = [](const std::string& s) {
        return !s.empty() && s.size() <= 16 && s.find_first_not_of("0123456789") == std::string::npos;
      };
      if (!digits(w[1]) || (w.size() == 3 && !digits(w[2]))) return "error: keypad takes digits\n";
      keypad_.SetEntry({false, w[1], w.size() == 3 ? w[2] : ""});
    }
    // The typed digits are wiped from the word list before returning.
    for (auto& s : w) SecureWipe(s.data(), s.size());
    return "ok\n";
  }
  if (cmd == "log" && w.size() == 1) {
    std::string out;
    for (const auto& l : card_.Log()) out += l + "\n";
    return out + "ok\n";
  }
  if (cmd == "log" && w.size() == 2 && w[1] == "clear") {
    card_.ClearLog();
    return "ok\n";
  }
  // Back to the profile values, with the typed digits dropped; the save writes because
  // ResetToProfile flags a change.
  if (cmd == "reset" && w.size() == 1) {
    card_.ResetToProfile();
    keypad_.ClearEntry();
    SaveState();
    return "ok\n";
  }
  if (cmd == "status" && w.size() == 1) {
    std::ostringstream out;
    out << "inserted " << (inserted_ ? 1 : 0) << "\nconnected " << (driver_ >= 0 ? 1 : 0)
        << "\npin_tries_left " << card_.PinTriesLeft() << "\nnext_snum " << card_.NextSnum() << "\nok\n";
    return out.str();
  }
  if (cmd == "quit" && w.size() == 1) {
    // Only sets the flag; the loop ends after this client has its answer.
    g_stop = 1;
    return "ok\n";
  }
  return "error: unknown command \"" + cmd + "\"\n";
}

void CardSim::ServeControl(int client) {
  // One line per connection; a client that sends nothing within 2 s is dropped.
  std::string line;
  char c;
  // Reads one byte at a time up to a newline or 256 bytes. The client is served inline, so driver
  // messages wait meanwhile.
  while (line.size() < 256) {
    pollfd p{client, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0) break;
    const auto n = ::recv(client, &c, 1, 0);
    if (n <= 0 || c == '\n') break;
    line.push_back(c);
  }
  const std::string reply = Command(line);
  SecureWipe(line.data(), line.size());
  ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
  ::close(client);
}

int CardSim::Run() {
  if (!LoadState()) return 1;
  if (!opt_.control.empty()) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path needs room for the terminating NUL as well.
    if (opt_.control.size() >= sizeof(addr.sun_path)) {
      std::cerr << "varnok64-cardsim: control socket path too long\n";
      return 1;
    }
    std::memcpy(addr.sun_path, opt_.control.c_str(), opt_.control.size() + 1);
    ::unlink(opt_.control.c_str());
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const mode_t old = ::umask(0077);  // only the owner may drive the card
    const bool bound =
        listener_ >= 0 && ::bind(listener_, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
    ::umask(old);
    // Up to 8 control connections may wait to be accepted.
    if (!bound || ::listen(listener_, 8) != 0) {
      std::cerr << "varnok64-cardsim: cannot listen on " << opt_.control << ": " << std::strerror(errno)
                << "\n";
      return 1;
    }
  }
  if (!opt_.pidFile.empty()) {
    // The pid file is written only once the control socket is listening.
    std::ofstream(opt_.pidFile) << ::getpid() << "\n";
  }
  if (inserted_) TryConnect();

  while (!g_stop) {
    // Rebuilt on each pass because Disconnect and TryConnect change driver_.
    std::vector<pollfd> fds;
    if (driver_ >= 0) fds.push_back({driver_, POLLIN, 0});
    if (listener_ >= 0) fds.push_back({listener_, POLLIN, 0});
    const int timeout = inserted_ && driver_ < 0 ? 100 : -1;  // retry while the driver is not there
    const int n = ::poll(fds.data(), fds.size(), timeout);
    // A signal gives EINTR and falls through to continue, where the loop condition sees g_stop;
    // main installs the handlers without SA_RESTART.
    if (n < 0 && errno != EINTR) break;
    if (n <= 0) {
      if (inserted_ && driver_ < 0) TryConnect();
      continue;
    }
    for (const auto& p : fds) {
      if (!p.revents) continue;
      if (p.fd == driver_) {
        // A failed ServeDriver closes the connection; the listener entry is still checked in the
        // same pass.
        if (!ServeDriver()) Disconnect("the driver closed the connection");
      } else if (p.fd == listener_) {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) ServeControl(client);
      }
    }
  }
  // Closes the driver connection, then removes the control socket and pid file.
  Disconnect("stopped");
  if (listener_ >= 0) {
    ::close(listener_);
    ::unlink(opt_.control.c_str());
  }
  if (!opt_.pidFile.empty()) ::unlink(opt_.pidFile.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // ctl mode: joins the words from the third on with spaces and sends them as one command line.
  if (args.size() >= 3 && args[0] == "ctl") {
    std::string command;
    for (std::size_t i = 2; i < args.size(); ++i) command += (i > 2 ? " " : "") + args[i];
    const auto reply = SendControlCommand(args[1], command);
    if (!reply) {
      std::cerr << "varnok64-cardsim: cannot reach " << args[1] << "\n";
      return 2;
    }
    std::cout << *reply;
    // Exit 0 only when the reply ends with the ok line, 1 for an error reply, 2 when the socket
    // cannot be reached.
    return reply->rfind("ok\n") == reply->size() - 3 && reply->size() >= 3 ? 0 : 1;
  }

  Options opt;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option missing its value prints the usage and exits with 2.
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) {
        Usage();
        std::exit(2);
      }
      return args[++i];
    };
    if (a == "--profile") {
      opt.profile = value();
    } else if (a == "--port") {
      // A non-numeric port gives 0, which the range check below rejects.
      opt.port = std::atoi(value().c_str());
    } else if (a == "--host") {
      opt.host = value();
    } else if (a == "--state") {
      opt.state = value();
    } else if (a == "--control") {
      opt.control = value();
    } else if (a == "--pid-file") {
      opt.pidFile = value();
    } else if (a == "--keypad") {
      opt.keypad = true;
    } else if (a == "--removed") {
      opt.removed = true;
    } else {
      Usage();
      return 2;
    }
  }
  if (opt.profile.empty() || opt.port <= 0 || opt.port > 65535) {
    Usage();
    return 2;
  }
  auto loaded = LoadProfile(opt.profile);
  if (!loaded.profile) {
    std::cerr << "varnok64-cardsim: " << loaded.error << "\n";
    return 1;
  }
  // sa_flags stays 0, so there is no SA_RESTART and poll returns on the signal. SIGPIPE is ignored
  // as well.
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  // The constructor throws when the profile PIN is not 1 to 16 digits or no random bytes can be
  // had; that is reported with exit 1.
  try {
    CardSim sim(std::move(opt), std::move(*loaded.profile));
    return sim.Run();
  } catch (const std::exception& e) {
    std::cerr << "varnok64-cardsim: " << e.what() << "\n";
    return 1;
  }
}
