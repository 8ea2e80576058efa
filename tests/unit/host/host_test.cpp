// The host service as pages and scripts see it: varnok64-host is started as a
// process and spoken to over standard input/output and over its WebSocket
// server, with handshakes written by hand so that any Host or Origin header
// can be sent.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/key_material.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Deadline for a step that should take milliseconds; reached only when the
// host hangs, so the test fails instead of blocking.
constexpr auto kStepDeadline = 10s;

std::string HostBinary() {
  // The host binary is looked for beside the running test executable, which Linux names through
  // /proc/self/exe.
  return (fs::read_symlink("/proc/self/exe").parent_path() / "varnok64-host").string();
}

using TempDir = varnok64::testing::TempDir;

// The decimal number that stands right after each occurrence of marker.
std::vector<int> NumbersAfter(std::string_view text, std::string_view marker) {
  std::vector<int> numbers;
  // Searching again from at + 1 finds every occurrence, overlapping ones included. Example:
  // NumbersAfter("p=8 p=x p=12", "p=") gives {8, 12}.
  for (auto at = text.find(marker); at != std::string_view::npos; at = text.find(marker, at + 1)) {
    const char* first = text.data() + at + marker.size();
    const char* last = text.data() + text.size();
    int value = 0;
    // The digit test comes first because from_chars would accept a leading minus. A number too
    // large for int fails from_chars and is skipped too.
    if (first != last && *first >= '0' && *first <= '9' &&
        std::from_chars(first, last, value).ec == std::errc()) {
      numbers.push_back(value);
    }
  }
  return numbers;
}

bool WaitReadable(int fd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // The time left is worked out again on each pass, so retries after EINTR never stretch the
    // deadline.
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    // Zero from poll means the wait ran out, and the next pass then finds no time left. A positive
    // return also covers hang-up, so the caller's read sees the end of the stream.
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
}

// A running varnok64-host with pipes to its standard streams.
class Host {
 public:
  // Starts the host with the given arguments and extra environment. Its standard input and output
  // are pipes held by this object.
  Host(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {}) {
    int in[2], out[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    pid_ = ::fork();
    // In the child, the pipe ends go onto descriptors 0 and 1 and the parent's ends are closed. If
    // execv fails, the child leaves with 127 through _exit, which skips the exit handlers of the
    // copied test process.
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      // setenv runs only in the child, and execv passes the changed environment on to the host.
      for (auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
      std::string bin = HostBinary();
      // argv[0] is the binary's path. data() gives the mutable char* that execv wants, and the
      // trailing nullptr ends the list.
      std::vector<char*> argv{bin.data()};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(bin.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // The parent keeps the write end of the child's input and the read end of its output. Closing
    // the child's ends above lets reads see end of file once the host exits.
    in_ = in[1];
    out_ = out[0];
  }
  ~Host() {
    // Input is closed first so the host sees end of file. A host still running then gets SIGTERM
    // and is reaped. After Wait, pid_ is -1 and no signal is sent.
    CloseInput();
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
  }
  void Write(const std::string& text) {
    // Loops over partial writes. On a failed write, ASSERT_GT fails the test and leaves the
    // function.
    std::size_t done = 0;
    while (done < text.size()) {
      ssize_t n = ::write(in_, text.data() + done, text.size() - done);
      ASSERT_GT(n, 0);
      done += static_cast<std::size_t>(n);
    }
  }
  void CloseInput() {
    if (in_ >= 0) ::close(in_);
    // Setting -1 makes a later call, as from the destructor, do nothing.
    in_ = -1;
  }
  // One line of standard output, or nullopt at its end (or when the host hangs).
  std::optional<std::string> ReadLine() {
    // One deadline covers the whole line, however many reads it takes.
    auto deadline = std::chrono::steady_clock::now() + kStepDeadline;
    for (;;) {
      auto nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        // Bytes after the newline stay in buffer_ for the next call.
        buffer_.erase(0, nl + 1);
        return line;
      }
      if (!WaitReadable(out_, deadline)) return std::nullopt;
      char chunk[4096];
      ssize_t n = ::read(out_, chunk, sizeof chunk);
      // End of output or a read error. A partial line without a newline stays in buffer_.
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // -1 when the host did not exit normally, for instance when killed by a signal. Clearing pid_
    // keeps the destructor from signalling a reaped process.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Starts the WebSocket server on a free port and returns it.
  static std::pair<std::unique_ptr<Host>, int> Serving(
      std::vector<std::pair<std::string, std::string>> env = {}) {
    // Port 0 lets the host choose a free port, which its first output line announces.
    auto host = std::make_unique<Host>(std::vector<std::string>{"--port", "0"}, std::move(env));
    auto line = host->ReadLine();
    const std::vector<int> ports =
        line ? NumbersAfter(*line, "listening on ws://127.0.0.1:") : std::vector<int>{};
    // 0 is returned when that line is missing or names no port; the tests check for this with
    // ASSERT_NE.
    return {std::move(host), ports.empty() ? 0 : ports.front()};
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
};

// A WebSocket client that writes its own handshake.
class Ws {
 public:
  // Connects and sends the handshake; Status() tells how the host answered.
  Ws(int port, const std::string& host, const std::optional<std::string>& origin) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // If connect fails, nothing is sent and status_ stays 0.
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
    // Host and Origin are sent as given. The key is fixed because the accept value in the answer
    // is not checked.
    std::string req = "GET / HTTP/1.1\r\nHost: " + host +
                      "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
    if (origin) req += "Origin: " + *origin + "\r\n";
    req += "\r\n";
    SendRaw(req);
    std::string head;
    // The answer head is read one byte at a time, so no frame bytes past the blank line are taken
    // from the socket.
    while (head.find("\r\n\r\n") == std::string::npos) {
      auto byte = ReadExact(1);
      if (!byte) break;
      head += *byte;
    }
    // Characters 9 to 11 of "HTTP/1.1 101 ..." hold the status code. A shorter answer, or none,
    // leaves 0.
    if (head.size() > 12) status_ = std::stoi(head.substr(9, 3));
  }
  ~Ws() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Status() const { return status_; }

  void SendFrame(std::uint8_t opcode, const std::string& payload) {
    std::string frame;
    // The FIN bit is set with the opcode, so every message goes out as one frame.
    frame += static_cast<char>(0x80 | opcode);
    // Length forms: up to 125 in the second byte; 126 plus two big-endian bytes below 65536;
    // otherwise 127 plus eight bytes. The 0x80 in that byte marks the payload as masked, as client
    // frames must be. The 2 MiB payloads in these tests take the eight-byte form.
    if (payload.size() < 126) {
      frame += static_cast<char>(0x80 | payload.size());
    } else if (payload.size() < 65536) {
      frame += static_cast<char>(0x80 | 126);
      frame += static_cast<char>(payload.size() >> 8);
      frame += static_cast<char>(payload.size() & 0xFF);
    } else {
      frame += static_cast<char>(0x80 | 127);
      for (int i = 7; i >= 0; --i) frame += static_cast<char>((payload.size() >> (8 * i)) & 0xFF);
    }
    // A fixed mask is enough here; each payload byte is XORed with mask[i % 4].
    const char mask[4] = {0x12, 0x34, 0x56, 0x78};
    frame.append(mask, 4);
    for (std::size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
    SendRaw(frame);
  }
  void Send(const std::string& text) { SendFrame(1, text); }

  // The next text message, or nullopt when the connection ends.
  std::optional<std::string> Read() {
    // Fragments are joined into one message until a frame with FIN set arrives.
    std::string message;
    for (;;) {
      auto head = ReadExact(2);
      if (!head) return std::nullopt;
      auto b0 = static_cast<std::uint8_t>((*head)[0]);
      std::uint64_t len = static_cast<std::uint8_t>((*head)[1]) & 0x7F;
      // 126 means two more length bytes and 127 means eight, read big-endian.
      if (len >= 126) {
        auto ext = ReadExact(len == 126 ? 2 : 8);
        if (!ext) return std::nullopt;
        len = 0;
        for (char c : *ext) len = (len << 8) | static_cast<std::uint8_t>(c);
      }
      auto payload = ReadExact(static_cast<std::size_t>(len));
      if (!payload) return std::nullopt;
      std::uint8_t opcode = b0 & 0x0F;
      // A close frame gives nullopt. Ping and pong frames are skipped without an answer.
      if (opcode == 8) return std::nullopt;
      if (opcode == 9 || opcode == 10) continue;
      message += *payload;
      if (b0 & 0x80) return message;
    }
  }
  std::string Call(const std::string& request) {
    Send(request);
    // A closed connection becomes a text that matches no expected answer.
    return Read().value_or("(connection closed)");
  }

 private:
  void SendRaw(const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
      // MSG_NOSIGNAL keeps a send to a closed connection from raising SIGPIPE; the send then just
      // stops.
      ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
  std::optional<std::string> ReadExact(std::size_t n) {
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + kStepDeadline;
    while (out.size() < n) {
      if (!WaitReadable(fd_, deadline)) return std::nullopt;
      char chunk[4096];
      // recv asks for no more than is still missing, so bytes of the next frame stay in the
      // socket.
      ssize_t r = ::recv(fd_, chunk, std::min(sizeof chunk, n - out.size()), 0);
      if (r <= 0) return std::nullopt;
      out.append(chunk, static_cast<std::size_t>(r));
    }
    return out;
  }
  int fd_ = -1;
  int status_ = 0;
};

// A key-material file whose allow list names the given prefixes.
std::string AllowListFile(const TempDir& dir, std::vector<std::string> entries) {
  varnok64::KeyMaterialContents contents;
  // The constant and keys are filler that the file needs to be saved; only the allow list matters
  // to these tests.
  contents.constant = {1, 2, 3, 4, 5, 6, 7, 8};
  // The keys are not used here; the file needs an item for each.
  const std::uint8_t filler[8] = {0x30, 1, 2, 3, 4, 5, 6, 7};
  contents.clientPrivateKey = varnok64::SecureBytes(filler, sizeof filler);
  contents.serverPublicKey.assign(std::begin(filler), std::end(filler));
  contents.allowList = std::move(entries);
  std::string path = dir.path() + "/keys.bin";
  std::string error;
  // A failed save fails the test with the error text, but the path is still returned.
  EXPECT_TRUE(varnok64::SaveKeyMaterial(path, contents, error)) << error;
  return path;
}

// The origin sent wherever a test needs a connection the host accepts.
const char kOrigin[] = "http://127.0.0.1:8080";

// ---- Standard input/output ------------------------------------------------------

TEST(HostStdio, AnswersEveryRequestAndKeepsGoing) {
  TempDir dir;
  // Points the host at a key file that does not exist in the temp dir, so no allow list is in
  // force.
  Host host({"--stdio"}, {{"VARNOK64_KEY_MATERIAL", dir.path() + "/none.bin"}});
  // Each request gets exactly one line back. A string id is echoed. A line that cannot be read
  // gets id null, while an id read before a later fault is echoed. 2147483648 lies just past the
  // 32-bit range. "e99a" comes back as two characters, each written in UTF-8 as two bytes.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"id":1,"method":"GetAPIVersion","args":[]})", R"({"id":1,"result":"Version 1.0.1.3 "})"},
      {R"({"id":"s","method":"GetAPIVersion"})", R"({"id":"s","result":"Version 1.0.1.3 "})"},
      {"not json", R"({"error":{"code":"malformed","message":"a request is one JSON object"},"id":null})"},
      {"[1,2]", R"({"error":{"code":"malformed","message":"a request is one JSON object"},"id":null})"},
      {R"({"id":{},"method":"GetAPIVersion"})",
       R"({"error":{"code":"malformed","message":"\"id\" must be a number or a short string"},"id":null})"},
      {R"({"id":2,"method":7})",
       R"({"error":{"code":"malformed","message":"\"method\" must be a string"},"id":2})"},
      {R"({"id":3,"method":"NoSuchMethod","args":[]})",
       R"({"error":{"code":"unknown-method","message":"no method named \"NoSuchMethod\""},"id":3})"},
      {R"({"id":4,"method":"GetReaderName","args":[]})",
       R"({"error":{"code":"wrong-arguments","message":"GetReaderName takes 1 arguments, not 0"},"id":4})"},
      {R"({"id":5,"method":"GetReaderName","args":["0"]})",
       R"({"error":{"code":"wrong-arguments","message":"argument 1 (Offset) must be a 32-bit integer"},"id":5})"},
      {R"({"id":6,"method":"GetReaderName","args":[1.5]})",
       R"({"error":{"code":"wrong-arguments","message":"argument 1 (Offset) must be a 32-bit integer"},"id":6})"},
      {R"({"id":7,"method":"GetReaderName","args":[2147483648]})",
       R"({"error":{"code":"wrong-arguments","message":"argument 1 (Offset) must be a 32-bit integer"},"id":7})"},
      {R"({"id":8,"method":"ConvertIntToHex","args":[2,5]})",
       R"({"error":{"code":"wrong-arguments","message":"argument 2 (pInval) must be a string or null"},"id":8})"},
      // A null string reaches the method as one: the conversion fails with none.
      {R"({"id":9,"method":"ConvertIntToHex","args":[2,null]})", R"({"id":9,"result":null})"},
      {R"({"id":10,"method":"ConvertIntToHex","args":[2,"AB"]})", R"({"id":10,"result":"4142"})"},
      {R"({"id":11,"method":"ConvertHexToInt","args":[4,"e99a"]})",
       "{\"id\":11,\"result\":\"\xC3\xA9\xC2\x9A\"}"},
      {R"({"id":12,"ping":[1,"x"]})", R"({"id":12,"pong":[1,"x"]})"},
      // Without an allow list every page passes the host page check.
      {R"({"id":13,"method":"ConnectReader","args":[]})", R"({"id":13,"result":0})"},
  };
  // Each answer must arrive before the next request is written.
  for (const auto& [request, answer] : cases) {
    host.Write(request + "\n");
    EXPECT_EQ(host.ReadLine(), answer) << request;
  }
  // Closing standard input makes the host finish: no more output, and exit status 0.
  host.CloseInput();
  EXPECT_EQ(host.ReadLine(), std::nullopt);
  EXPECT_EQ(host.Wait(), 0);
}

TEST(HostStdio, OversizedLineIsRefusedAndTheNextOneServed) {
  Host host({"--stdio"});
  // 2 << 20 is 2097152 characters, twice the 1048576 limit.
  host.Write(R"({"id":1,"method":"ConvertIntToHex","args":[1,")" + std::string(2 << 20, 'a') + "\"]}\n");
  EXPECT_EQ(
      host.ReadLine(),
      R"({"error":{"code":"too-large","message":"a request may hold at most 1048576 bytes"},"id":null})");
  // The refusal carried id null because the line was never parsed. The next line is served
  // normally, so the rest of the long line was dropped.
  host.Write(R"({"id":2,"method":"ConvertIntToHex","args":[1,"a"]})"
             "\n");
  EXPECT_EQ(host.ReadLine(), R"({"id":2,"result":"61"})");
}

TEST(HostStdio, PageAddressGoesToTheHostPageCheck) {
  TempDir dir;
  std::string keys = AllowListFile(dir, {"https://bank.example/atm/"});
  Host host({"--stdio"}, {{"VARNOK64_KEY_MATERIAL", keys}});
  // 0 for an allowed page, with the host name matched regardless of case. 4355 for another path,
  // or for a longer host name that only starts with bank.example. 4354 when the page is null or
  // absent.
  const std::pair<std::string, int> cases[] = {
      {R"("page":"https://bank.example/atm/index.html")", 0},
      {R"("page":"https://BANK.example/atm/")", 0},
      {R"("page":"https://bank.example/other/")", 4355},
      {R"("page":"https://bank.example.evil.net/atm/")", 4355},
      {R"("page":null)", 4354},
      {R"("x":0)", 4354},
  };
  int id = 0;
  for (const auto& [page, code] : cases) {
    // The page member sits in the request beside id, method and args.
    host.Write(R"({"id":)" + std::to_string(++id) + R"(,"method":"ConnectReader","args":[],)" + page + "}\n");
    EXPECT_EQ(host.ReadLine(),
              R"({"id":)" + std::to_string(id) + R"(,"result":)" + std::to_string(code) + "}")
        << page;
  }
}

// ---- WebSocket ----------------------------------------------------------------------

TEST(HostWebSocket, HandshakeNeedsALoopbackHostAndAnAllowedOrigin) {
  TempDir dir;
  std::string keys = AllowListFile(dir, {"http://127.0.0.1:8080/atm/", "https://bank.example/"});
  auto [host, port] = Host::Serving({{"VARNOK64_KEY_MATERIAL", keys}});
  ASSERT_NE(port, 0);
  std::string loop = "127.0.0.1:" + std::to_string(port);
  struct Case {
    std::string hostHeader;
    std::optional<std::string> origin;
    int status;
  } cases[] = {
      {loop, kOrigin, 101},
      {"localhost:" + std::to_string(port), "https://bank.example", 101},
      {"[::1]:" + std::to_string(port), "https://BANK.example:443", 101},
      {loop, "https://evil.example", 403},
      {loop, "https://bank.example.evil.net", 403},
      {loop, "http://127.0.0.1:8081", 403},
      {loop, "null", 403},
      {loop, std::nullopt, 403},
      {"evil.example:" + std::to_string(port), kOrigin, 403},  // a foreign name resolving here
      {"192.168.1.1:" + std::to_string(port), kOrigin, 403},
      {"", kOrigin, 403},
  };
  for (const Case& c : cases) {
    Ws ws(port, c.hostHeader, c.origin);
    EXPECT_EQ(ws.Status(), c.status) << c.hostHeader << " " << c.origin.value_or("(no origin)");
  }
}

TEST(HostWebSocket, PageAddressMustShareTheConnectionsOrigin) {
  TempDir dir;
  std::string keys = AllowListFile(dir, {"http://127.0.0.1:8080/atm/"});
  auto [host, port] = Host::Serving({{"VARNOK64_KEY_MATERIAL", keys}});
  ASSERT_NE(port, 0);
  Ws ws(port, "127.0.0.1:" + std::to_string(port), kOrigin);
  ASSERT_EQ(ws.Status(), 101);
  // A page outside the connection's origin gives 4354 even when it is well formed. A page with the
  // same origin but outside the list gives 4355. An unreadable or null page is answered like a
  // foreign one.
  const std::pair<std::string, int> cases[] = {
      {R"("page":"http://127.0.0.1:8080/atm/page.html")", 0},
      {R"("page":"http://127.0.0.1:8080/other.html")", 4355},  // same origin, not allowed by the list
      {R"("page":"https://bank.example/atm/")", 4354},         // forged: another origin than the connection's
      {R"("page":"http://127.0.0.1:8081/atm/")", 4354},
      {R"("page":"not an address")", 4354},
      {R"("page":null)", 4354},
  };
  int id = 0;
  for (const auto& [page, code] : cases) {
    std::string request =
        R"({"id":)" + std::to_string(++id) + R"(,"method":"ConnectReader","args":[],)" + page + "}";
    EXPECT_EQ(ws.Call(request),
              R"({"id":)" + std::to_string(id) + R"(,"result":)" + std::to_string(code) + "}")
        << page;
  }
}

TEST(HostWebSocket, BadMessagesAreAnsweredAndTheConnectionStaysUsable) {
  auto [host, port] = Host::Serving();
  ASSERT_NE(port, 0);
  Ws ws(port, "127.0.0.1:" + std::to_string(port), kOrigin);
  ASSERT_EQ(ws.Status(), 101);
  // A malformed request is answered on the same connection, which keeps serving.
  EXPECT_EQ(ws.Call("{"),
            R"({"error":{"code":"malformed","message":"a request is one JSON object"},"id":null})");
  // Opcode 2 makes a binary frame, which is refused. Read is used here since Call would send text.
  ws.SendFrame(2, "\x01\x02");
  EXPECT_EQ(ws.Read(), R"({"error":{"code":"malformed","message":"requests are text messages"},"id":null})");
  // 1 << 21 is 2097152 characters, twice the limit. The answers that follow still line up, so the
  // oversized message was consumed whole.
  EXPECT_EQ(
      ws.Call(R"({"id":1,"method":"ConvertIntToHex","args":[1,")" + std::string(1 << 21, 'a') + "\"]}"),
      R"({"error":{"code":"too-large","message":"a request may hold at most 1048576 bytes"},"id":null})");
  // A null where an integer is needed is refused with the same message as a string.
  EXPECT_EQ(
      ws.Call(R"({"id":2,"method":"GetReaderName","args":[null]})"),
      R"({"error":{"code":"wrong-arguments","message":"argument 1 (Offset) must be a 32-bit integer"},"id":2})");
  // After all four faults the connection still serves a normal request.
  EXPECT_EQ(ws.Call(R"({"id":3,"method":"ConvertIntToHex","args":[1,"a"]})"), R"({"id":3,"result":"61"})");
}

TEST(HostWebSocket, PagesHaveTheirOwnControlsAtTheSameTime) {
  auto [host, port] = Host::Serving();
  ASSERT_NE(port, 0);
  std::string hostHeader = "127.0.0.1:" + std::to_string(port);
  // No key file is given, so both origins are accepted and two connections stay open at once.
  Ws a(port, hostHeader, kOrigin);
  Ws b(port, hostHeader, "http://localhost:9000");
  ASSERT_EQ(a.Status(), 101);
  ASSERT_EQ(b.Status(), 101);
  // Each control keeps its own result field (DES of zeros under 0123456789ABCDEF).
  EXPECT_EQ(a.Call(R"({"id":1,"method":"DES","args":[0,8,"0123456789ABCDEF","0000000000000000"]})"),
            R"({"id":1,"result":0})");
  // b's result field is empty although a has just set its own.
  EXPECT_EQ(b.Call(R"({"id":1,"method":"GetRespData","args":[]})"), R"({"id":1,"result":""})");
  EXPECT_EQ(a.Call(R"({"id":2,"method":"GetRespData","args":[]})"),
            R"({"id":2,"result":"D5D44FF720683D0D"})");
  // Both send before either reads: every answer reaches its own page.
  for (int i = 0; i < 20; ++i) {
    a.Send(R"({"id":)" + std::to_string(100 + i) + R"(,"method":"ConvertIntToHex","args":[1,"a"]})");
    b.Send(R"({"id":)" + std::to_string(200 + i) + R"(,"method":"ConvertIntToHex","args":[1,"b"]})");
  }
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(a.Read(), R"({"id":)" + std::to_string(100 + i) + R"(,"result":"61"})");
    EXPECT_EQ(b.Read(), R"({"id":)" + std::to_string(200 + i) + R"(,"result":"62"})");
  }
}

// ---- Registration and description ---------------------------------------------------------

TEST(HostCommands, RegisterWritesRegistryAndAutostartAndUnregisterRemovesThem) {
  TempDir dir;
  // Both paths point into the temp dir, so registration writes only there.
  std::vector<std::pair<std::string, std::string>> env = {
      {"VARNOK64_REGISTRY", dir.path() + "/registry.reg"},
      {"VARNOK64_AUTOSTART_DIR", dir.path() + "/autostart"}};
  {
    // Each Host lives in its own block and is destroyed before the files are checked. After Wait,
    // the destructor only closes the pipes.
    Host reg({"register"}, env);
    EXPECT_EQ(reg.Wait(), 0);
  }
  std::ifstream desktop(dir.path() + "/autostart/varnok64-host.desktop");
  std::string text((std::istreambuf_iterator<char>(desktop)), {});
  // The autostart entry runs the binary's canonical path, in quotes.
  EXPECT_NE(text.find("Exec=\"" + fs::canonical(HostBinary()).string() + "\"\n"), std::string::npos) << text;
  std::ifstream registry(dir.path() + "/registry.reg");
  std::string regText((std::istreambuf_iterator<char>(registry)), {});
  // The registry file holds the canonical path as its default value.
  EXPECT_NE(regText.find("@=" + fs::canonical(HostBinary()).string()), std::string::npos);
  {
    Host unreg({"unregister"}, env);
    EXPECT_EQ(unreg.Wait(), 0);
  }
  // Unregister removes the autostart entry; the registry file is not checked afterwards.
  EXPECT_FALSE(fs::exists(dir.path() + "/autostart/varnok64-host.desktop"));
}

TEST(HostCommands, DescribeListsTheMethodsInOrder) {
  Host describe({"--describe"});
  // All output lines up to end of file are joined back into one text.
  std::string json;
  while (auto line = describe.ReadLine()) json += *line + "\n";
  EXPECT_EQ(describe.Wait(), 0);
  EXPECT_NE(json.find(R"("progid": "Varnok64.Varnok64Ctrl.1")"), std::string::npos);
  int expected = 0;
  // Dispids must run 1, 2, 3 and on in output order, and the final count must be 84.
  for (int dispid : NumbersAfter(json, R"("dispid": )")) EXPECT_EQ(dispid, ++expected);
  EXPECT_EQ(expected, 84);
}

}  // namespace
