// One CardTransmit through pcscd and the virtual reader, against a bare
// SCardTransmit loop of the same APDU (READ BINARY, 16 bytes) in the same run.
// Our overhead is the difference of the two. Needs the private pcscd and the
// virtual card: scripts/bench-cardtransmit starts both and runs this.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <winscard.h>

#include <array>
#include <cstdlib>
#include <string>

#include "reader/reader_session.h"

namespace {

using varnok64::Bytes;

// Both benchmarks call this, so they always open the same reader: the name comes from
// VARNOK64_TEST_READER when that is set, otherwise the default virtual reader name.
std::string ReaderName() {
  const char* name = std::getenv("VARNOK64_TEST_READER");
  return name ? name : "Varnok64 Virtual Reader 00 00";
}

// These are the same eight bytes as the AID inside kSelect, so both benchmarks select the same
// application before reading.
constexpr std::uint8_t kAid[] = {0xA0, 0x00, 0x00, 0x01, 0x72, 0x95, 0x00, 0x01};
// This is SELECT by name: CLA 00, INS A4, P1 04, P2 00, Lc 08, the eight AID bytes, then Le 00.
constexpr std::uint8_t kSelect[] = {0x00, 0xA4, 0x04, 0x00, 0x08, 0xA0, 0x00,
                                    0x00, 0x01, 0x72, 0x95, 0x00, 0x01, 0x00};
// This is READ BINARY at offset 0 with Le 0x10, so each call asks for 16 bytes.
constexpr std::uint8_t kReadBinary[] = {0x00, 0xB0, 0x00, 0x00, 0x10};

void BM_CardTransmit(benchmark::State& state) {
  const std::string name = ReaderName();
  varnok64::ReaderSlot slot = 0;
  std::string atr;
  // A missing pcscd or virtual card makes this benchmark skip instead of failing the run.
  if (varnok64::ConnectReaderCard(varnok64::Widen(name), slot, atr) != 0) {
    state.SkipWithError("cannot connect to the virtual card (run scripts/bench-cardtransmit)");
    return;
  }
  std::array<std::uint8_t, varnok64::kTransmitResponseSize> response{};
  std::uint8_t le = 0;
  // The application is selected once, outside the timed loop and with the same AID as the bare
  // benchmark, so only READ BINARY is timed. Its return code is not checked.
  varnok64::CardTransmit(slot, 0x00, 0xA4, 0x04, 0x00, 8, &le, kAid, response);
  for (auto _ : state) {
    // Le is passed by pointer, so it is set back to 16 before every call instead of reusing what
    // the last call left in it.
    le = 0x10;
    const int32_t rc = varnok64::CardTransmit(slot, 0x00, 0xB0, 0x00, 0x00, 0, &le, nullptr, response);
    if (rc != 0) {
      state.SkipWithError("CardTransmit failed");
      break;
    }
    // Keeps the compiler from treating the response buffer as unused.
    benchmark::DoNotOptimize(response.data());
  }
  // The card is disconnected before the reader session is released, the reverse of the connect
  // order.
  varnok64::CardDisconnect(slot);
  varnok64::ReleaseReaderSession();
}

// libpcsclite is loaded at run time instead of being linked, so the bare benchmark can skip when
// it is absent. The library is closed in the destructor, so pointers from Get are valid only while
// this object lives.
struct PcscLite {
  void* lib = dlopen("libpcsclite.so.1", RTLD_NOW | RTLD_LOCAL);
  template <typename F>
  F Get(const char* symbol) const {
    // Get returns null when either the library or the symbol is missing.
    return lib ? reinterpret_cast<F>(dlsym(lib, symbol)) : nullptr;
  }
  ~PcscLite() {
    if (lib) dlclose(lib);
  }
};

void BM_BareSCardTransmit(benchmark::State& state) {
  PcscLite pcsc;
  auto establish = pcsc.Get<LONG (*)(DWORD, LPCVOID, LPCVOID, LPSCARDCONTEXT)>("SCardEstablishContext");
  auto release = pcsc.Get<LONG (*)(SCARDCONTEXT)>("SCardReleaseContext");
  auto connect =
      pcsc.Get<LONG (*)(SCARDCONTEXT, LPCSTR, DWORD, DWORD, LPSCARDHANDLE, LPDWORD)>("SCardConnect");
  auto disconnect = pcsc.Get<LONG (*)(SCARDHANDLE, DWORD)>("SCardDisconnect");
  auto transmit = pcsc.Get<LONG (*)(SCARDHANDLE, const SCARD_IO_REQUEST*, LPCBYTE, DWORD, SCARD_IO_REQUEST*,
                                    LPBYTE, LPDWORD)>("SCardTransmit");
  if (!establish || !release || !connect || !disconnect || !transmit) {
    state.SkipWithError("libpcsclite.so.1 not available");
    return;
  }
  SCARDCONTEXT context = 0;
  SCARDHANDLE card = 0;
  DWORD protocol = 0;
  // The || short-circuits, so connect runs only after establish has succeeded. context stays 0
  // when establish fails, which is why release is called only for a non-zero context.
  if (establish(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS ||
      connect(context, ReaderName().c_str(), SCARD_SHARE_EXCLUSIVE, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,
              &card, &protocol) != SCARD_S_SUCCESS) {
    if (context) release(context);
    state.SkipWithError("cannot connect to the virtual card (run scripts/bench-cardtransmit)");
    return;
  }
  // The PCI is built from the protocol that connect negotiated, so transmit uses whichever of T=0
  // or T=1 the card agreed to.
  const SCARD_IO_REQUEST pci = {protocol, sizeof(SCARD_IO_REQUEST)};
  // 258 bytes is 256 data bytes plus the two status bytes, the largest short-APDU response.
  std::array<std::uint8_t, 258> response{};
  DWORD length = response.size();
  transmit(card, &pci, kSelect, sizeof(kSelect), nullptr, response.data(), &length);
  for (auto _ : state) {
    // length is both input and output, so it is reset to the full buffer size before each call.
    length = response.size();
    if (transmit(card, &pci, kReadBinary, sizeof(kReadBinary), nullptr, response.data(), &length) !=
        SCARD_S_SUCCESS) {
      state.SkipWithError("SCardTransmit failed");
      break;
    }
    benchmark::DoNotOptimize(response.data());
  }
  disconnect(card, SCARD_RESET_CARD);
  release(context);
}

// The bare loop runs both before and after CardTransmit, so drift during the run shows up as a gap
// between the two bare results. Real time is used because the work happens in pcscd and the card
// process, not on this thread's CPU.
BENCHMARK(BM_BareSCardTransmit)->UseRealTime();
BENCHMARK(BM_CardTransmit)->UseRealTime();
BENCHMARK(BM_BareSCardTransmit)->UseRealTime()->Name("BM_BareSCardTransmit/again");

}  // namespace

BENCHMARK_MAIN();
