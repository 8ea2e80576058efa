/*
 * Loads a PC/SC library at run time with dlopen and keeps its functions and protocol control
 * blocks in one process-wide Binding. Each PC/SC call in the pcsc namespace is wrapped with
 * UTF-8/UTF-16 conversion, output lengths clamped to the caller's buffers, logging and a test
 * hook. BindWinSCard must succeed before any wrapper does real work; until then every wrapper
 * returns -1. Every wrapper goes through Pass. Pass lets the hook's before function replace the
 * call's result, logs a one-line summary to the sink or to stderr, and reports the result to the
 * hook's after function.
 */
#include "reader/pcsc_binding.h"

#include <PCSC/winscard.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace varnok64 {
namespace {

// Owns one dlopen handle.
class LibraryHandle {
 public:
  LibraryHandle() = default;
  explicit LibraryHandle(void* handle) : handle_(handle) {}
  LibraryHandle(const LibraryHandle&) = delete;
  LibraryHandle& operator=(const LibraryHandle&) = delete;
  // A move leaves the source empty, so each handle is passed to dlclose at most once.
  LibraryHandle(LibraryHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  LibraryHandle& operator=(LibraryHandle&& other) noexcept {
    // The self check keeps a self-move from closing the very handle it would then keep.
    if (this != &other) {
      Reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  ~LibraryHandle() { Reset(); }

  void Reset() {
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = nullptr;
  }
  void* get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  void* handle_ = nullptr;
};

using EstablishContextFn = LONG (*)(DWORD, LPCVOID, LPCVOID, LPSCARDCONTEXT);
using ReleaseContextFn = LONG (*)(SCARDCONTEXT);
using ListReadersFn = LONG (*)(SCARDCONTEXT, LPCSTR, LPSTR, LPDWORD);
using ConnectFn = LONG (*)(SCARDCONTEXT, LPCSTR, DWORD, DWORD, LPSCARDHANDLE, LPDWORD);
using ReconnectFn = LONG (*)(SCARDHANDLE, DWORD, DWORD, DWORD, LPDWORD);
using DisconnectFn = LONG (*)(SCARDHANDLE, DWORD);
using StatusFn = LONG (*)(SCARDHANDLE, LPSTR, LPDWORD, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
using TransmitFn = LONG (*)(SCARDHANDLE, const SCARD_IO_REQUEST*, LPCBYTE, DWORD, SCARD_IO_REQUEST*, LPBYTE,
                            LPDWORD);
using GetAttribFn = LONG (*)(SCARDHANDLE, DWORD, LPBYTE, LPDWORD);
using EndTransactionFn = LONG (*)(SCARDHANDLE, DWORD);
using BeginTransactionFn = LONG (*)(SCARDHANDLE);

// The process-wide binding record.
struct Binding {
  LibraryHandle library;
  // These are the addresses of the library's exported protocol control blocks; t1 and raw stay
  // null if the library lacks them.
  const SCARD_IO_REQUEST* t0 = nullptr;
  const SCARD_IO_REQUEST* t1 = nullptr;
  const SCARD_IO_REQUEST* raw = nullptr;
  EstablishContextFn establishContext = nullptr;
  ReleaseContextFn releaseContext = nullptr;
  ListReadersFn listReaders = nullptr;
  ConnectFn connect = nullptr;
  ReconnectFn reconnect = nullptr;
  DisconnectFn disconnect = nullptr;
  StatusFn status = nullptr;
  TransmitFn transmit = nullptr;
  GetAttribFn getAttrib = nullptr;
  EndTransactionFn endTransaction = nullptr;
  BeginTransactionFn beginTransaction = nullptr;
  // Set from the logging variable on each bind attempt and kept across unbinding.
  bool logToStderr = false;
};

// Function-local statics are built on first use, so the binding, the hook and the sink exist
// whenever any function here first reaches them.
Binding& TheBinding() {
  static Binding binding;
  return binding;
}

PcscHook& TheHook() {
  static PcscHook hook;
  return hook;
}

std::function<void(std::string_view)>& TheSink() {
  static std::function<void(std::string_view)> sink;
  return sink;
}

// Converts the dlsym result to the slot's own pointer type; a missing symbol leaves the slot null.
template <typename T>
void Lookup(void* library, const char* name, T& slot) {
  slot = reinterpret_cast<T>(dlsym(library, name));
}

// A sink set by SetPcscLogSink takes the lines instead of stderr.
void Log(const std::string& line) {
  if (TheSink()) {
    TheSink()(line);
  } else if (TheBinding().logToStderr) {
    std::fprintf(stderr, "varnok64 pcsc: %s\n", line.c_str());
  }
}

// Checked first, so the describe strings are built only when someone reads them.
bool Logging() { return static_cast<bool>(TheSink()) || TheBinding().logToStderr; }

std::string Hex32(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

std::string HexBytes(std::span<const std::uint8_t> bytes) {
  std::string out;
  char text[4];
  for (std::uint8_t b : bytes) {
    std::snprintf(text, sizeof text, "%02X", b);
    out += text;
  }
  return out;
}

// Keeps the low 32 bits of the library's result as a signed value, so codes from 0x80000000 upward
// come out negative.
int32_t MapResult(LONG rv) { return static_cast<int32_t>(static_cast<std::uint32_t>(rv)); }

// Every PC/SC call passes through here: the hook's fault injection, the call,
// the result mapping, the log line and the hook's observer.
template <typename Call>
int32_t Pass(std::string_view function, Call&& call, const std::function<std::string()>& describe) {
  // When nothing is bound, Pass returns -1 without calling the hook or the library.
  if (!TheBinding().library) return -1;
  std::optional<int32_t> injected;
  if (TheHook().before) injected = TheHook().before(function);
  // An injected result skips the real call, so the output variables keep the values the wrapper
  // gave them.
  const int32_t result = injected ? *injected : MapResult(call());
  if (Logging()) {
    std::string line(function);
    line += ' ';
    line += describe();
    line += " -> ";
    // describe runs after the call, so it can print the values the call wrote back.
    line += Hex32(static_cast<std::uint32_t>(result));
    if (injected) line += " (injected)";
    Log(line);
  }
  if (TheHook().after) TheHook().after(function, result);
  return result;
}

// Encodes one code point in one to four bytes, depending on its size. For example, U+00E9 gives
// 0xC3 0xA9: 0xE9 >> 6 is 3, and 0xE9 & 0x3F is 0x29.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A code point above U+FFFF becomes a surrogate pair. For U+1F600, subtracting 0x10000 leaves
// 0xF600, which gives 0xD83D and 0xDE00.
void AppendUtf16(WString& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

}  // namespace

// Decodes UTF-8 into UTF-16. A byte that cannot start a valid sequence becomes U+FFFD, and
// decoding goes on from the very next byte. NUL bytes are kept as U+0000.
WString Utf8ToUtf16(std::string_view text) {
  WString out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<std::uint8_t>(text[i]);
    std::size_t extra = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (b0 < 0x80) {
      cp = b0;
    } else if ((b0 & 0xE0) == 0xC0) {
      // The lead byte gives how many continuation bytes follow and the smallest code point that
      // length may carry, which rules out overlong forms.
      extra = 1, cp = b0 & 0x1Fu, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      extra = 2, cp = b0 & 0x0Fu, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      extra = 3, cp = b0 & 0x07u, min = 0x10000;
    } else {
      AppendUtf16(out, 0xFFFD);
      ++i;
      continue;
    }
    // A sequence that would run past the end of the text fails.
    bool ok = i + extra < text.size();
    for (std::size_t k = 1; ok && k <= extra; ++k) {
      const auto b = static_cast<std::uint8_t>(text[i + k]);
      if ((b & 0xC0) != 0x80) {
        ok = false;
      } else {
        cp = (cp << 6) | (b & 0x3Fu);
      }
    }
    // Example: C0 80 decodes to 0, which is below the two-byte minimum 0x80, so it becomes U+FFFD.
    // The lone 80 after it then becomes a second U+FFFD. Surrogate code points and values above
    // U+10FFFF are refused the same way.
    if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      AppendUtf16(out, 0xFFFD);
      ++i;
      continue;
    }
    AppendUtf16(out, cp);
    i += extra + 1;
  }
  return out;
}

// A high surrogate followed by a low one combines into one code point, and any unpaired surrogate
// becomes U+FFFD.
std::string Utf16ToUtf8(WStringView text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // Example: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

// Returns 0 on success and -1 if the library cannot be loaded or lacks a required export.
int32_t BindWinSCard() {
  Binding& b = TheBinding();
  // Binding while already bound succeeds without doing anything, even if the environment now names
  // another library.
  if (b.library) return 0;
  const char* env = std::getenv(kPcscLibraryVariable);
  // An empty variable counts as unset.
  const char* name = (env != nullptr && *env != '\0') ? env : kDefaultPcscLibrary;
  const char* logEnv = std::getenv(kPcscLogVariable);
  b.logToStderr = logEnv != nullptr && *logEnv != '\0';

  LibraryHandle library(dlopen(name, RTLD_NOW | RTLD_LOCAL));
  if (!library) {
    Log(std::string("cannot load ") + name);
    return -1;
  }
  void* h = library.get();
  // Symbols are gathered into a separate record and moved into the global one only when every
  // required one is found, so a failed bind leaves the process unbound.
  Binding fresh;
  // Looked up in this order; all are required except T=1 and raw.
  bool complete = true;
  auto require = [&](auto& slot, const char* symbol) {
    Lookup(h, symbol, slot);
    complete = complete && slot != nullptr;
  };
  require(fresh.t0, "g_rgSCardT0Pci");
  Lookup(h, "g_rgSCardT1Pci", fresh.t1);
  Lookup(h, "g_rgSCardRawPci", fresh.raw);
  require(fresh.establishContext, "SCardEstablishContext");
  require(fresh.releaseContext, "SCardReleaseContext");
  require(fresh.listReaders, "SCardListReaders");
  require(fresh.connect, "SCardConnect");
  require(fresh.reconnect, "SCardReconnect");
  require(fresh.disconnect, "SCardDisconnect");
  require(fresh.status, "SCardStatus");
  require(fresh.transmit, "SCardTransmit");
  require(fresh.getAttrib, "SCardGetAttrib");
  require(fresh.endTransaction, "SCardEndTransaction");
  require(fresh.beginTransaction, "SCardBeginTransaction");
  fresh.logToStderr = b.logToStderr;
  if (!complete) {
    Log(std::string("a required export is missing in ") + name);
    return -1;  // library's destructor frees it
  }
  fresh.library = std::move(library);
  // The global record held no library, since that was checked on entry, so this assignment closes
  // nothing.
  b = std::move(fresh);
  return 0;
}

void UnbindWinSCard() {
  const bool log = TheBinding().logToStderr;
  // Assigning an empty record closes the library through LibraryHandle and nulls every pointer, so
  // the wrappers return -1 again; the logging flag is carried over.
  TheBinding() = Binding{};
  TheBinding().logToStderr = log;
}

bool IsWinSCardBound() { return static_cast<bool>(TheBinding().library); }

// Null until bound; t1 and raw are also null when the library lacks them.
PcscProtocolInfo PcscT0Pci() { return TheBinding().t0; }
PcscProtocolInfo PcscT1Pci() { return TheBinding().t1; }
PcscProtocolInfo PcscRawPci() { return TheBinding().raw; }

// The hook is replaced as a whole, and an empty before or after function turns that part off.
void SetPcscHook(PcscHook hook) { TheHook() = std::move(hook); }

void SetPcscLogSink(std::function<void(std::string_view)> sink) { TheSink() = std::move(sink); }

namespace pcsc {

int32_t EstablishContext(std::uint32_t scope, PcscContext& context) {
  SCARDCONTEXT ctx = 0;
  const int32_t rv = Pass(
      "SCardEstablishContext", [&] { return TheBinding().establishContext(scope, nullptr, nullptr, &ctx); },
      [&] { return "scope=" + std::to_string(scope) + " ctx=" + std::to_string(ctx); });
  // context becomes 0 on any failure, including an injected one.
  context = rv == 0 ? ctx : 0;
  return rv;
}

int32_t ReleaseContext(PcscContext context) {
  return Pass(
      "SCardReleaseContext", [&] { return TheBinding().releaseContext(context); },
      [&] { return "ctx=" + std::to_string(context); });
}

int32_t ListReaders(PcscContext context, std::size_t capacityBytes, WString& multiString) {
  // capacityBytes is the size offered to the library, and length comes back holding the bytes
  // used.
  std::vector<char> buffer(capacityBytes, '\0');
  DWORD length = static_cast<DWORD>(capacityBytes);
  const int32_t rv = Pass(
      "SCardListReaders", [&] { return TheBinding().listReaders(context, nullptr, buffer.data(), &length); },
      [&] { return "ctx=" + std::to_string(context) + " len=" + std::to_string(length); });
  multiString.clear();
  if (rv == 0) {
    // Clamped to the buffer in case the reported length is larger. The NUL separators of the
    // reader list come through as U+0000 characters.
    const std::size_t used = std::min<std::size_t>(length, capacityBytes);
    multiString = Utf8ToUtf16(std::string_view(buffer.data(), used));
  }
  return rv;
}

int32_t Connect(PcscContext context, WStringView reader, std::uint32_t shareMode, std::uint32_t protocols,
                PcscHandle& card, std::uint32_t& activeProtocol) {
  // The reader name crosses to the library as UTF-8.
  const std::string name = Utf16ToUtf8(reader);
  SCARDHANDLE handle = 0;
  DWORD active = 0;
  const int32_t rv = Pass(
      "SCardConnect",
      [&] { return TheBinding().connect(context, name.c_str(), shareMode, protocols, &handle, &active); },
      [&] {
        return "ctx=" + std::to_string(context) + " reader=\"" + name +
               "\" share=" + std::to_string(shareMode) + " protocols=" + std::to_string(protocols) +
               " card=" + std::to_string(handle) + " active=" + std::to_string(active);
      });
  if (rv == 0) card = handle;  // left alone on failure, as the library does
  if (rv == 0) activeProtocol = static_cast<std::uint32_t>(active);
  return rv;
}

int32_t Reconnect(PcscHandle card, std::uint32_t shareMode, std::uint32_t protocols,
                  std::uint32_t initialization, std::uint32_t& activeProtocol) {
  DWORD active = 0;
  const int32_t rv = Pass(
      "SCardReconnect",
      [&] { return TheBinding().reconnect(card, shareMode, protocols, initialization, &active); },
      [&] {
        return "card=" + std::to_string(card) + " share=" + std::to_string(shareMode) +
               " protocols=" + std::to_string(protocols) + " init=" + std::to_string(initialization) +
               " active=" + std::to_string(active);
      });
  // activeProtocol is written only on success, and card is never changed.
  if (rv == 0) activeProtocol = static_cast<std::uint32_t>(active);
  return rv;
}

int32_t Disconnect(PcscHandle card, std::uint32_t disposition) {
  return Pass(
      "SCardDisconnect", [&] { return TheBinding().disconnect(card, disposition); },
      [&] { return "card=" + std::to_string(card) + " disposition=" + std::to_string(disposition); });
}

int32_t BeginTransaction(PcscHandle card) {
  return Pass(
      "SCardBeginTransaction", [&] { return TheBinding().beginTransaction(card); },
      [&] { return "card=" + std::to_string(card); });
}

int32_t EndTransaction(PcscHandle card, std::uint32_t disposition) {
  return Pass(
      "SCardEndTransaction", [&] { return TheBinding().endTransaction(card, disposition); },
      [&] { return "card=" + std::to_string(card) + " disposition=" + std::to_string(disposition); });
}

// name and atr are the caller's capacities. On success, reader, state, protocol and atrLength are
// filled, each length clamped to its buffer.
int32_t Status(PcscHandle card, std::size_t nameCapacityBytes, WString& reader, std::uint32_t& state,
               std::uint32_t& protocol, std::span<std::uint8_t> atr, std::size_t& atrLength) {
  std::vector<char> name(nameCapacityBytes, '\0');
  DWORD nameLength = static_cast<DWORD>(nameCapacityBytes);
  DWORD st = 0;
  DWORD proto = 0;
  DWORD atrLen = static_cast<DWORD>(atr.size());
  const int32_t rv = Pass(
      "SCardStatus",
      [&] { return TheBinding().status(card, name.data(), &nameLength, &st, &proto, atr.data(), &atrLen); },
      [&] {
        return "card=" + std::to_string(card) + " state=" + std::to_string(st) +
               " protocol=" + std::to_string(proto) +
               " atr=" + HexBytes(atr.first(std::min<std::size_t>(atrLen, atr.size())));
      });
  // atrLength is reset first, so a failure reports no ATR while reader, state and protocol keep
  // their earlier values.
  atrLength = 0;
  if (rv == 0) {
    std::size_t used = std::min<std::size_t>(nameLength, nameCapacityBytes);
    std::string_view text(name.data(), used);
    // The name is cut at its first NUL, so the terminator and anything after it are not converted.
    if (const auto zero = text.find('\0'); zero != std::string_view::npos) text = text.substr(0, zero);
    reader = Utf8ToUtf16(text);
    state = static_cast<std::uint32_t>(st);
    protocol = static_cast<std::uint32_t>(proto);
    atrLength = std::min<std::size_t>(atrLen, atr.size());
  }
  return rv;
}

int32_t Transmit(PcscHandle card, PcscProtocolInfo sendPci, std::span<const std::uint8_t> command,
                 std::span<std::uint8_t> response, std::size_t& responseLength) {
  DWORD length = static_cast<DWORD>(response.size());
  const int32_t rv = Pass(
      "SCardTransmit",
      [&] {
        // A null receive PCI asks for no protocol information back.
        return TheBinding().transmit(card, static_cast<const SCARD_IO_REQUEST*>(sendPci), command.data(),
                                     static_cast<DWORD>(command.size()), nullptr, response.data(), &length);
      },
      [&] {
        // Header, length and status word only: the data of a command or a
        // response may hold a PIN, keys or transaction data.
        std::string line = "card=" + std::to_string(card) +
                           " header=" + HexBytes(command.first(std::min<std::size_t>(4, command.size()))) +
                           " sent=" + std::to_string(command.size()) + " received=" + std::to_string(length);
        // The status word is the last two bytes actually received, and it is logged only when at
        // least two were received within the buffer.
        if (length >= 2 && length <= response.size())
          line += " sw=" + HexBytes(response.subspan(length - 2, 2));
        return line;
      });
  // On failure responseLength is 0; on success it never exceeds the response buffer.
  responseLength = rv == 0 ? std::min<std::size_t>(length, response.size()) : 0;
  return rv;
}

int32_t GetAttrib(PcscHandle card, std::uint32_t attribute, std::span<std::uint8_t> buffer,
                  std::size_t& length) {
  DWORD len = static_cast<DWORD>(buffer.size());
  const int32_t rv = Pass(
      "SCardGetAttrib", [&] { return TheBinding().getAttrib(card, attribute, buffer.data(), &len); },
      [&] {
        return "card=" + std::to_string(card) + " attribute=" + Hex32(attribute) +
               " length=" + std::to_string(len);
      });
  // As with Transmit, length is 0 on failure and never exceeds the buffer on success.
  length = rv == 0 ? std::min<std::size_t>(len, buffer.size()) : 0;
  return rv;
}

}  // namespace pcsc
}  // namespace varnok64
