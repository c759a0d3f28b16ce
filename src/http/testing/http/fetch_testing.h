// Test-only hooks of the HTTP exchange. The tool itself never calls these.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace quillmoss {

struct FetchLimits {
    std::chrono::milliseconds connectTimeout{15000};
    std::chrono::milliseconds stallTimeout{30000};  // no byte in or out for this long
    // The whole exchange, 301 repetitions included. A result page arrives in
    // seconds, and the stall time-out already ends a silent server; this ends
    // one that keeps sending a byte now and then and never finishes. Two
    // minutes is room for a page of a few hundred KiB on a poor mobile line,
    // below the three minutes a well-known desktop client allows a search; a
    // user who will not wait that long can stop the search.
    std::chrono::milliseconds deadline{120000};
    // A connection that brings fewer than lowSpeedBytesPerSecond on average
    // over a window of lowSpeedTime will not finish a page before the
    // deadline, so it ends early with its own message (0: no such limit).
    int64_t lowSpeedBytesPerSecond = 512;
    std::chrono::milliseconds lowSpeedTime{60000};
    int64_t maxBodyBytes = int64_t{64} << 20;
    int64_t maxHeaderBytes = int64_t{1} << 20;      // one response's header block
    int32_t maxRedirects = 10;
    int32_t maxMoves = 10;                          // repetitions after a 301 answer
};

// The built-in limits.
FetchLimits defaultFetchLimits();
// Applies to exchanges that start afterwards; defaultFetchLimits() restores.
void setFetchLimitsForTesting(const FetchLimits& limits);

// Undoes abortAllFetches(), so that later exchanges run again.
void resetFetchAbortForTesting();

// Empties the process-wide cookie store.
void clearCookieStoreForTesting();

// Trust these PEM certificates instead of the system's CA store (empty:
// the system's store again).
void setTrustedCertificatesForTesting(const std::string& pem);

// All of the above at once: the built-in limits, the system's CA store, no
// abort, an empty cookie store; the exchange as a fresh process starts it.
void resetExchangeStateForTesting();

}  // namespace quillmoss
